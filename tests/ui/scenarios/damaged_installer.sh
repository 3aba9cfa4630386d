#!/bin/sh
# An installer with one flipped byte in its package says it is damaged, in a
# box captioned "Marlinsetup", and ends with exit code 0 once it is closed.
# Needs MARLIN_EXAMPLE_INSTALLER.
. "$(dirname "$0")/common.sh"

installer="$work/damaged-setup.exe"
cp "$MARLIN_EXAMPLE_INSTALLER" "$installer"
package=$(le16 "$installer" 18)
[ "$package" -gt 0 ] || fail "the example installer has no package"
# The first byte of the file-data area, after the 12-byte package header.
flip_byte "$installer" $((package + 12))

start_program "$installer"
drive "$work/driver.txt" wait class='#32770' caption=Marlinsetup text press id=1 gone ||
    fail "the driver did not get through its steps"
expect_window "$work/driver.txt" '#32770' Marlinsetup
expect_line "$work/driver.txt" 'text id=65535 value="The installer file is damaged!"'
wait_program 30
expect_exit_code 0
echo "PASS: damaged installer reported and ended with 0"
