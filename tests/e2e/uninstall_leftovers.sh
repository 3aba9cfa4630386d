#!/bin/sh
# What an uninstall cannot remove: a folder that holds a file the product did
# not install is offered on the leftover page and the file survives; a file
# held open through the deletion attempts brings the in-use question and,
# answered No, the restart question at the end, and the restart (wineboot -r)
# deletes it; a registry value that is already gone is skipped without a word.
. "$(dirname "$0")/uninstall_common.sh"

reg delete 'HKCU\Software\MarlinE2E' /f
product Left
app_folder 'Data'
printf 'mine' >"$app_host/Data/foreign.txt"
app_file 'Data/plain.txt'
app_file 'busy.dll'
reg add 'HKCU\Software\MarlinE2E\Left' /v Kept /d x /f
log_line 'e,1,Software\MarlinE2E'
log_line 'e,1,Software\MarlinE2E\Left,1'
log_line 'c,1,Software\MarlinE2E\Left,Gone'
log_line 'c,1,Software\MarlinE2E\Missing,Gone'
log_line "b,$app\\uninstall.exe"
log_line "b,$app\\uninstall.log"

"$wine_run" "$MARLIN_E2E_TOOLS/hold_file.exe" "$app\\busy.dll" >/dev/null 2>&1 &
holder=$!
ticks=0
until [ -e "$app_host/busy.dll.held" ]; do
    [ $ticks -ge 200 ] && fail "busy.dll could not be held open"
    sleep 0.1
    ticks=$((ticks + 1))
done

seal
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" press id=6 gone ||
    fail "the question was not answered"
wait_program 20

# The registry lines come first (the log is undone from its end): an error
# box for them would stand in front of the in-use question.
drive "$work/in-use.txt" wait class='#32770' caption='Deleting File' timeout=30000 text press id=7 gone \
    absent caption='Deleting Registry Value' for=500 ||
    fail "no in-use question"
expect_line "$work/in-use.txt" "text id=65535 value=\"The file C:\\\\marlin-e2e\\\\Left\\\\busy.dll \\nis currently in use by another application.\\nWould you like to try deleting the file again, rather than \\ninitiating a reboot at the end of the uninstallation process?\""

drive "$work/page.txt" wait class='#32770' caption="$caption" sleep ms=1500 controls press id=1012 gone ||
    fail "the leftover page did not close"
expect_line "$work/page.txt" 'control id=1001 class="Static" text="Uninstall Completed" visible=1 enabled=1'
expect_line "$work/page.txt" 'control id=1012 class="Button" text="Finish" visible=1 enabled=1'
expect_line "$work/page.txt" 'control id=1010 class="Button" text="Select &all" visible=1 enabled=1'
expect_line "$work/page.txt" 'control id=1011 class="Button" text="&Delete" visible=1 enabled=0'
expect_line "$work/page.txt" 'control id=1023 class="msctls_progress32" text="" visible=0 enabled=1'
expect_line "$work/page.txt" 'control id=1026 class="SysTreeView32" text="" visible=1 enabled=1'
expect_line "$work/page.txt" 'control id=1002 class="Static" text="Marlin E2E Left 1.0 has been successfully removed from your computer." visible=1 enabled=1'

drive "$work/restart.txt" wait class='#32770' caption="$caption" text press id=7 gone ||
    fail "no restart question"
expect_line "$work/restart.txt" 'text id=65535 value="To complete the uninstallation your computer must be restarted. \nSome files are in use and can be deleted during system reboot only. \n\nRestart the system now?"'
# The copy has ended once its batch has removed it.
expect_temp_clean 20

expect_there "$app_host/Data/foreign.txt" "$app_host/busy.dll"
expect_gone "$app_host/Data/plain.txt" "$app_host/uninstall.exe" "$app_host/uninstall.log"
"$wine_run" reg query 'HKCU\Software\MarlinE2E\Left' >/dev/null 2>&1 && fail "the product's key is still there"

touch "$app_host/busy.dll.release"
wait "$holder"
"$wine_run" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
    2>/dev/null | tr -d '\r' >"$work/pending.txt"
grep -qi 'marlin-e2e\\Left\\busy.dll' "$work/pending.txt" || fail "busy.dll is not scheduled for the restart"
"$wine_run" wineboot -r >/dev/null 2>&1
expect_gone "$app_host/busy.dll"
expect_there "$app_host/Data/foreign.txt"
echo "PASS: foreign files stay and are offered, a file in use goes at the restart, a missing value is no error"
