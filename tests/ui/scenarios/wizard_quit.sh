#!/bin/sh
# Cancel before the installation: the wizard asks message 0; No keeps the
# wizard where it was, Yes ends it with exit code 0 and nothing installed.
# Needs MARLIN_PROBE_INSTALLER (tests/ui/projects/probe.toml).
. "$(dirname "$0")/common.sh"

drive_c="$MARLIN_WINEPREFIX/drive_c"
rm -rf "$drive_c/Program Files/UI Probe"
start_program "$MARLIN_PROBE_INSTALLER"
drive "$work/driver.txt" wait class='#32770' caption='UI Probe 1.0 Setup' press id=1011 \
    until id=1011 value='&Install' press id=1012 \
    wait class='#32770' caption='UI Probe 1.0 Setup' has=65535 text press id=7 gone \
    wait class='#32770' caption='UI Probe 1.0 Setup' text id=1011 press id=1012 \
    wait class='#32770' caption='UI Probe 1.0 Setup' has=65535 press id=6 gone ||
    fail "the driver did not get through its steps"
expect_line "$work/driver.txt" 'text id=65535 value="Setup is not complete. If you quit now, the application will not be installed.\n\nAre you sure you want to quit the setup?"'
# After No the ready page is still there.
expect_line "$work/driver.txt" 'text id=1011 value="&Install"'
wait_program 30
expect_exit_code 0
[ ! -e "$drive_c/Program Files/UI Probe" ] || fail "the installation folder was created"
echo "PASS: No keeps the wizard, Yes quits it with nothing installed, exit code 0"
