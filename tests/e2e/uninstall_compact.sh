#!/bin/sh
# A log whose settings line asks for the compact dialogs gets template 161
# (the one with control 1007), and its leftover page puts the explanation
# there, hiding 1002 and 1003. A registry value that cannot be deleted is
# reported with its key and the system's reason, and the work goes on.
. "$(dirname "$0")/uninstall_common.sh"

product Compact
sed -i '4s/^0,/1,/' "$log_host"
app_folder 'Data'
printf 'mine' >"$app_host/Data/foreign.txt"
app_file 'Data/plain.txt'
# Root 4 is HKEY_PERFORMANCE_DATA, which holds no keys to open.
log_line 'c,4,Marlin\Compact,Setting'
app_file 'last.txt'
log_line "b,$app\\uninstall.exe"
log_line "b,$app\\uninstall.log"

seal
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" press id=6 gone ||
    fail "the question was not answered"
wait_program 20

drive "$work/error.txt" wait class='#32770' caption='Deleting Registry Value' timeout=30000 text press id=1 gone ||
    fail "no registry error"
grep -q "^text id=65535 value=\"Error deleting registry value 'Setting' in the key 'HKPD\\\\\\\\Marlin\\\\\\\\Compact'.\\\\n." \
    "$work/error.txt" || fail "unexpected error text: $(grep '^text' "$work/error.txt")"
expect_gone "$app_host/last.txt"

drive "$work/page.txt" wait class='#32770' caption="$caption" sleep ms=1500 controls press id=1012 gone ||
    fail "the leftover page did not close"
expect_line "$work/page.txt" 'control id=1007 class="Static" text="Some folders contain files that were not created by this installation and cannot be deleted automatically. You can delete them yourself: select the check box next to a file or a folder and then click '"'Delete'"'." visible=1 enabled=1'
grep -q '^control id=1002 .* visible=0' "$work/page.txt" || fail "1002 is shown"
grep -q '^control id=1003 .* visible=0' "$work/page.txt" || fail "1003 is shown"
expect_line "$work/page.txt" 'control id=1001 class="Static" text="Uninstall Completed" visible=1 enabled=1'
expect_temp_clean 20
expect_gone "$app_host/Data/plain.txt"
expect_there "$app_host/Data/foreign.txt"
echo "PASS: compact dialog and its leftover page; a registry error reported and passed"
