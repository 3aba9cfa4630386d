#!/bin/sh
# A valid installer whose wizard cannot be shown ends with the package's error
# text 0 in a box captioned with the product's setup caption, and exit code 0.
# The text holds "%" signs and directives without arguments: shown as written.
# Needs MARLIN_PROBE_INSTALLER (tests/ui/projects/probe.toml).
. "$(dirname "$0")/common.sh"

start_program "$MARLIN_PROBE_INSTALLER"
drive "$work/driver.txt" wait class='#32770' caption='UI Probe 1.0 Setup' text press id=1 gone ||
    fail "the driver did not get through its steps"
expect_window "$work/driver.txt" '#32770' 'UI Probe 1.0 Setup'
expect_line "$work/driver.txt" 'text id=65535 value="No wizard for 100% of UI Probe 1.0: %s stays, %d too"'
wait_program 30
expect_exit_code 0
echo "PASS: error text 0 shown as written, exit code 0"
