#!/bin/sh
# Cancelling an uninstall in progress: Cancel asks whether to quit; No lets
# the work go on, Yes stops it between two entries. The dialog keeps serving
# the labels the worker sets while it waits for it (a program the log runs
# is still running when Yes is pressed), closes, and no closing message
# follows. What was not undone yet stays, the product's registration with
# the log's seal included: it goes only when the whole log is undone.
. "$(dirname "$0")/uninstall_common.sh"

probe=$(printf 'Z:%s' "$MARLIN_LAUNCH_PROBE" | tr / '\\')
marker_host="$work/launched.txt"
marker=$(printf 'Z:%s' "$marker_host" | tr / '\\')
rm -f "$marker_host"

product Cancel
app_file 'early.txt'
log_line "d,$probe,\"$marker\" 4000,,1"
app_file 'late.txt'
log_line "b,$app\\uninstall.log"

seal
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" press id=6 gone ||
    fail "the question was not answered"
wait_program 20

quit='text id=65535 value="The uninstall procedure is not complete. \nIf you quit now, the program will not be uninstalled properly. \n\nAre you sure you want to quit?"'
# Each question has the dialog's caption; once shown it is the topmost
# window of that caption, which is the one "wait" finds.
drive "$work/cancel.txt" wait class='#32770' caption="$caption" sleep ms=700 press id=1012 sleep ms=700 \
    wait class='#32770' caption="$caption" text press id=7 gone \
    wait class='#32770' caption="$caption" press id=2 sleep ms=700 \
    wait class='#32770' caption="$caption" text press id=6 gone ||
    fail "the uninstall did not stop as asked"
[ "$(grep -cxF -- "$quit" "$work/cancel.txt")" -eq 2 ] || fail "the quit question was not asked twice"
# The copy ends, so its dialog has closed and no closing message waits for
# an answer. (Reading the dialog now could hang the driver if it never did.)
expect_temp_clean 20

expect_there "$marker_host" "$app_host/early.txt" "$app_host/uninstall.exe"
expect_gone "$app_host/late.txt" "$app_host/uninstall.log"
"$wine_run" reg query "HKLM\\$registration" /v LogDigest >/dev/null 2>&1 ||
    fail "the registration went before the log was undone"
reg delete "HKLM\\$registration" /f
echo "PASS: No went on, Yes stopped between entries without a closing message"
