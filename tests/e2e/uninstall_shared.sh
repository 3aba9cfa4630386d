#!/bin/sh
# Shared files and uninstall-time programs: a shared file still counted by
# another product only loses one count; one whose count reaches 0 is asked
# about. "Yes to all" asks for a confirmation; answered No, this file goes and
# the next one is asked about again; answered Yes, the files after it go
# without a question. The program the log names runs and is waited for.
. "$(dirname "$0")/uninstall_common.sh"

shared_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
common_host="$products_host/Common"
common="$products\\Common"
mkdir -p "$common_host"
for file in first second third fourth counted; do
    printf 'dll' >"$common_host/$file.dll"
    reg add "$shared_key" /v "$common\\$file.dll" /t REG_DWORD /d 1 /f
done
reg add "$shared_key" /v "$common\\counted.dll" /t REG_DWORD /d 2 /f

probe=$(printf 'Z:%s' "$MARLIN_LAUNCH_PROBE" | tr / '\\')
marker_host="$work/launched.txt"
marker=$(printf 'Z:%s' "$marker_host" | tr / '\\')
rm -f "$marker_host"

product Shared
app_file 'program.exe'
# Undone from the end: counted, fourth, third, second, first, then the program.
log_line "d,$probe,\"$marker\" 500,,"
for file in first second third fourth counted; do log_line "g,$common\\$file.dll"; done
log_line "b,$app\\uninstall.exe"
log_line "b,$app\\uninstall.log"

seal
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" press id=6 gone ||
    fail "the question was not answered"
wait_program 20

ask() { # ask OUT STEP...: the next shared-file question, answered by the steps
    out=$1
    shift
    drive "$out" wait class='#32770' caption='Shared File Detected' timeout=30000 text id=1001 "$@" ||
        fail "no shared-file question ($(basename "$out"))"
}
# fourth: Yes to all, not confirmed; third: Yes to all, confirmed.
ask "$work/fourth.txt" press id=1011 gone wait class='#32770' caption='Confirm Operation' text press id=7 gone
ask "$work/third.txt" press id=1011 gone wait class='#32770' caption='Confirm Operation' press id=6 gone
expect_line "$work/fourth.txt" 'text id=1001 value="The system indicates that the following shared file is no longer used by any programs. If any programs are still using this file and it is removed, those programs may not function. Are you sure you want to remove the shared file? \n\nFile name: fourth.dll\nLocated in: C:\\marlin-e2e\\Common\n\nLeaving this file will not harm your system. If you are not sure what to do, it is suggested that you choose not to remove this shared component."'
expect_line "$work/fourth.txt" 'text id=65535 value="You have chosen to remove all shared components which the system indicates \nare no longer being used. This may cause some programs not to function if they \nstill require any of these files. Are you sure you want to proceed?"'

# The rest takes the program's half second and the pacing: the dialog has
# closed and the closing message shows when the time is up.
drive "$work/end.txt" absent caption='Shared File Detected' for=3000 \
    wait class='#32770' caption="$caption" text press id=1 gone ||
    fail "second and first were asked about, or the uninstall did not end"
expect_line "$work/end.txt" 'text id=65535 value="Marlin E2E Shared 1.0 has been successfully removed from your computer."'
expect_temp_clean 20

expect_gone "$common_host/first.dll" "$common_host/second.dll" "$common_host/third.dll" "$common_host/fourth.dll"
expect_there "$common_host/counted.dll" "$marker_host"
"$wine_run" reg query "$shared_key" | tr -d '\r' >"$work/counts.txt"
grep -qi 'Common\\counted.dll *REG_DWORD *0x1$' "$work/counts.txt" || fail "counted.dll does not count 1"
grep -qi 'Common\\\(first\|second\|third\|fourth\).dll' "$work/counts.txt" && fail "a count of 0 was kept"
echo "PASS: shared files asked about as chosen, counts lowered, the uninstall-time program ran"
