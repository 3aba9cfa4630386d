#!/bin/sh
# A user removes an installed product: uninstall.exe, started without an
# argument, asks, hands the work to a copy of itself in the temporary folder
# and ends; the copy shows the uninstaller dialog, undoes the log, reports
# success and removes itself. Afterwards the prefix is as it was before the
# product came, the temporary folder included.
. "$(dirname "$0")/uninstall_common.sh"

reg delete 'HKCU\Software\MarlinE2E' /f
snapshot "$work/before.txt"

product Cycle
app_folder 'Data'
app_folder 'Acme, Inc'
app_file 'program.exe'
app_file 'Data/settings.ini'
app_file 'Acme, Inc/read,me.txt'
reg add 'HKCU\Software\MarlinE2E\Cycle' /v 'Install, Dir' /d "$app" /f
reg add 'HKCU\Software\MarlinE2E\Cycle' /v 'Version' /d 1.0 /f
log_line 'e,1,Software\MarlinE2E'
log_line 'e,1,Software\MarlinE2E\Cycle'
log_line "c,1,Software\\MarlinE2E\\Cycle,$(field 'Install, Dir')"
log_line 'c,1,Software\MarlinE2E\Cycle,Version'
log_line "b,$app\\uninstall.exe"
log_line "b,$app\\uninstall.log"

seal
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" text press id=6 gone ||
    fail "the question was not answered"
expect_line "$work/question.txt" 'text id=65535 value="Are you sure you want to completely remove Marlin E2E Cycle 1.0?"'
wait_program 20
expect_exit_code 0

# The copy's dialog, then its closing message. While the message waits, the
# batch that removes the copy waits too: it must not keep a processor busy.
drive "$work/copy.txt" wait class='#32770' caption="$caption" text id=1001 text id=1002 gone timeout=30000 \
    wait class='#32770' caption="$caption" text ||
    fail "the uninstaller's copy did not get through"
cpu=$(prefix_cpu_percent 5)
echo "processor time while the closing message waits: $cpu% of one processor"
[ "$cpu" -lt 25 ] || fail "the waiting batch takes $cpu% of a processor"
drive "$work/closed.txt" wait class='#32770' caption="$caption" press id=1 gone ||
    fail "the closing message did not close"
expect_line "$work/copy.txt" 'text id=1001 value="Application Removal"'
expect_line "$work/copy.txt" 'text id=1002 value="Please wait while Marlin E2E Cycle 1.0 is removed from your computer."'
expect_line "$work/copy.txt" 'text id=65535 value="Marlin E2E Cycle 1.0 has been successfully removed from your computer."'

expect_temp_clean 20
expect_gone "$app_host"
snapshot "$work/after.txt"
expect_same "$work/before.txt" "$work/after.txt"
echo "PASS: the product was removed, and the copy and its batch removed themselves"
