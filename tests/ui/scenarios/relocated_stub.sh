#!/bin/sh
# The whole program away from the address it was linked for: a copy of the
# stub that asks to be loaded at 0x10000000 (rebase_stub.py) makes the probe
# installer, which goes through the wizard to the ready page, asks the quit
# question and ends with exit code 0. The boot part moves every address in
# what it unpacks; one it missed would end the program with a fault.
# Needs MARLIN_STUB and MARLIN_MARLINPACK.
. "$(dirname "$0")/common.sh"

python3 "$(dirname "$0")/rebase_stub.py" "$MARLIN_STUB" "$work/stub.exe" 0x10000000 ||
    fail "the stub could not be rebased"
"$MARLIN_MARLINPACK" "$MARLIN_SOURCE_DIR/tests/ui/projects/probe.toml" --stub "$work/stub.exe" \
    -o "$work/probe-setup.exe" >"$work/marlinpack.txt" 2>&1 ||
    { cat "$work/marlinpack.txt" >&2; fail "marlinpack could not build the installer"; }
start_program "$work/probe-setup.exe"
drive "$work/driver.txt" wait class='#32770' caption='UI Probe 1.0 Setup' press id=1011 \
    until id=1011 value='&Install' press id=1012 \
    wait class='#32770' caption='UI Probe 1.0 Setup' has=65535 text press id=6 gone ||
    fail "the driver did not get through its steps"
expect_line "$work/driver.txt" 'text id=65535 value="Setup is not complete. If you quit now, the application will not be installed.\n\nAre you sure you want to quit the setup?"'
wait_program 30
expect_exit_code 0
echo "PASS: the stub loaded at 0x10000000 went through the wizard and quit with exit code 0"
