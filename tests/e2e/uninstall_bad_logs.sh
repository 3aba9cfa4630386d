#!/bin/sh
# Which log the uninstaller takes, and which it refuses. A log with a wrong
# marker, with CR LF line ends or with fewer than four header lines ends
# either stage at once: no window, exit code 0, nothing changed. The second
# stage starts for an argument ending in ".log" in any case, without the
# question; an argument of exactly ".log" is no log path. Run from the
# installation folder itself, the uninstaller's batch removes uninstall.exe
# once the process has ended.
. "$(dirname "$0")/uninstall_common.sh"

run_with_line="$MARLIN_E2E_TOOLS/run_with_line.exe"
settings='0,0xC88C00,0x0,0x1000000,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0'

product Bad
app_file 'program.exe'
body=$(tail -n +5 "$log_host")
snapshot "$work/before.txt"

# expect_nothing_happens LABEL PROGRAM [LINE]: no window shows up, the
# program ends with 0 and the prefix is as before.
expect_nothing_happens() {
    label=$1
    if [ $# -eq 3 ]; then start_program "$run_with_line" "$2" "$3"; else start_program "$2"; fi
    drive "$work/$label.txt" absent class='#32770' for=2500 || fail "$label: a window showed up"
    wait_program 20
    expect_exit_code 0
    snapshot "$work/after-$label.txt"
    expect_same "$work/before.txt" "$work/after-$label.txt"
}

for variant in marker crlf short; do
    case $variant in
    marker) printf '=== marlinsetup log file ===\nT\nN\n%s\n%s\n' "$settings" "$body" >"$log_host" ;;
    crlf) printf '=== Marlinsetup log file ===\r\nT\r\nN\r\n%s\r\n%s\r\n' "$settings" "$body" >"$log_host" ;;
    short) printf '=== Marlinsetup log file ===\nT\nN\n' >"$log_host" ;;
    esac
    snapshot "$work/before.txt"
    expect_nothing_happens "$variant-first" "$app\\uninstall.exe"
    expect_nothing_happens "$variant-second" "$app\\uninstall.exe" " $app\\uninstall.log"
done

# A good log: " .log" is no log path, so the first stage asks (answered No).
product Bad
app_file 'program.exe'
seal
start_program "$run_with_line" "$app\\uninstall.exe" ' .log'
drive "$work/dot-log.txt" wait class='#32770' caption="$caption" text press id=7 gone ||
    fail "an argument of '.log' did not lead to the first stage"
expect_line "$work/dot-log.txt" 'text id=65535 value="Are you sure you want to completely remove Marlin E2E Bad 1.0?"'
wait_program 20
expect_exit_code 0
expect_there "$app_host/program.exe"

# The second stage, started in the installation folder with ".LOG": no
# question, the dialog at once; the folder stays in use while it runs, so
# only the program is logged.
sed -i '5d' "$log_host"
seal
start_program "$run_with_line" "$app\\uninstall.exe" "  $app\\UNINSTALL.LOG  "
drive "$work/upper.txt" wait class='#32770' caption="$caption" text id=1001 sleep ms=3000 \
    wait class='#32770' caption="$caption" text press id=1 gone ||
    fail "the second stage did not run for '.LOG'"
expect_line "$work/upper.txt" 'text id=1001 value="Application Removal"'
expect_line "$work/upper.txt" 'text id=65535 value="Marlin E2E Bad 1.0 has been successfully removed from your computer."'
wait_program 20
expect_exit_code 0
expect_temp_clean 20
expect_gone "$app_host/program.exe" "$app_host/uninstall.exe"
echo "PASS: bad logs refused silently; '.LOG' and '.log' arguments taken as the rules say"
