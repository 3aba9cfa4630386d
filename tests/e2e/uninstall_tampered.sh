#!/bin/sh
# A log the installation did not write. Lines appended to a product's sealed
# log (a file outside the installation folder, a recursive delete of another
# vendor's key, a "d" line that runs cmd.exe) are refused by the first stage
# and by a second stage started directly, each with a message naming the log:
# nothing is deleted and nothing is run. A log changed while the first stage
# asks its question is refused by the second stage, whose copy still removes
# itself. The untouched log then uninstalls as always.
. "$(dirname "$0")/uninstall_common.sh"

run_with_line="$MARLIN_E2E_TOOLS/run_with_line.exe"
vendor='HKCU\Software\MarlinE2EOtherVendor'
outside_host="$products_host/outside.txt"
outside='C:\marlin-e2e\outside.txt'
ran_host="$products_host/ran.txt"
ran='C:\marlin-e2e\ran.txt'

reg delete "$vendor" /f
reg add "$vendor\\Product" /v Setting /d theirs /f
printf 'not the product' >"$outside_host"

product Tamper
app_file 'program.exe'
log_line "b,$app\\uninstall.exe"
log_line "b,$app\\uninstall.log"
seal
cp "$log_host" "$work/sealed.log"
registration='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MarlinE2ETamper'
snapshot "$work/before.txt" "$vendor" "$registration"
refusal="text id=65535 value=\"The uninstall log C:\\\\marlin-e2e\\\\Tamper\\\\uninstall.log is not the one the installation wrote: it has been changed, or it belongs to no installation on this computer.\\n\\nNothing has been removed.\""

# expect_refusal LABEL: the refusal shows and is answered.
expect_refusal() {
    drive "$work/$1.txt" wait class='#32770' caption='Marlinsetup' timeout=30000 text press id=1 gone ||
        fail "$1: no refusal"
    expect_line "$work/$1.txt" "$refusal"
}

# expect_unchanged LABEL: nothing deleted, nothing run, nothing changed.
expect_unchanged() {
    expect_there "$app_host/program.exe" "$outside_host"
    expect_gone "$ran_host"
    snapshot "$work/after-$1.txt" "$vendor" "$registration"
    expect_same "$work/before.txt" "$work/after-$1.txt"
}

n=0
for tamper in "b,$outside" "e,1,Software\\MarlinE2EOtherVendor,1" \
    "d,C:\\windows\\system32\\cmd.exe,/c echo ran>$ran,,1"; do
    n=$((n + 1))
    cp "$work/sealed.log" "$log_host"
    printf '%s\n' "$tamper" >>"$log_host"
    for stage in first second; do
        if [ $stage = first ]; then start_program "$app\\uninstall.exe"
        else start_program "$run_with_line" "$app\\uninstall.exe" " $app\\uninstall.log"; fi
        expect_refusal "$stage-$n"
        wait_program 20
        expect_exit_code 0
        expect_unchanged "$stage-$n"
    done
done

# Changed after the first stage has checked it, while it asks.
cp "$work/sealed.log" "$log_host"
start_program "$app\\uninstall.exe"
drive "$work/question.txt" wait class='#32770' caption="$caption" text ||
    fail "the untouched log was not taken"
printf 'b,%s\n' "$outside" >>"$log_host"
drive "$work/yes.txt" wait class='#32770' caption="$caption" press id=6 gone || fail "the question did not close"
wait_program 20
expect_exit_code 0
# The refusal comes from the copy in the temporary folder.
expect_refusal handed-over
expect_temp_clean 20
expect_unchanged handed-over

# The untouched log.
cp "$work/sealed.log" "$log_host"
start_program "$app\\uninstall.exe"
drive "$work/untouched.txt" wait class='#32770' caption="$caption" press id=6 gone \
    wait class='#32770' caption="$caption" text id=1001 gone timeout=30000 \
    wait class='#32770' caption="$caption" text press id=1 gone ||
    fail "the untouched log did not uninstall"
expect_line "$work/untouched.txt" 'text id=65535 value="Marlin E2E Tamper 1.0 has been successfully removed from your computer."'
expect_temp_clean 20
expect_gone "$app_host"
expect_there "$outside_host"
"$wine_run" reg query "$vendor\\Product" /v Setting >/dev/null 2>&1 || fail "the other vendor's key is gone"
"$wine_run" reg query "$registration" >/dev/null 2>&1 && fail "the registration is still there"
reg delete "$vendor" /f
rm -f "$outside_host"
echo "PASS: every changed log refused by both stages with nothing done; the untouched log uninstalls"
