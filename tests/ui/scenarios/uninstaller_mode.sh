#!/bin/sh
# The bare program (package offset 0) runs in Uninstaller mode; with nothing
# to uninstall it ends by itself with exit code 0 and shows no window (a
# message box would keep it running until the time-out).
# Needs MARLIN_STUB.
. "$(dirname "$0")/common.sh"

cp "$MARLIN_STUB" "$work/uninstall.exe"
[ "$(le16 "$work/uninstall.exe" 18)" -eq 0 ] || fail "the stub carries a package offset"
start_program "$work/uninstall.exe"
wait_program 30
expect_exit_code 0
echo "PASS: uninstaller mode ended with 0"
