# Helpers of the unattended scenarios: running setup.exe and uninstall.exe
# with an exact command line (switches with blanks that no quoting may
# touch), watching that no window comes up meanwhile, and reading the /LOG
# record. Sourced after uninstall_common.sh or install_common.sh; needs
# MARLIN_E2E_TOOLS (run_with_line.exe, hold_file.exe).

# windows_path HOST-PATH: the path as Wine's Z: drive shows it.
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

run_line="$MARLIN_E2E_TOOLS/run_with_line.exe"

# silent SECONDS PROGRAM LINE [--temp FOLDER]: runs PROGRAM (a Windows path)
# with exactly LINE as its command line, while the driver makes sure that no
# window shows up during the first seconds; waits for it to end (a box
# nobody answers would keep it running) and sets $program_status.
silent() {
    seconds=$1
    if [ "${4:-}" = --temp ]; then
        start_program "$run_line" --temp "$5" "$2" "$3"
    else
        start_program "$run_line" "$2" "$3"
    fi
    drive "$work/windows.txt" absent for=3000 || fail "a window showed up: $(cat "$work/windows.txt")"
    wait_program "$seconds"
    # The whole code: the shell sees only its low 8 bits.
    program_status=$(tr -d '\r' <"$work/program.out" | sed -n 's/^exit code //p')
    [ -n "$program_status" ] || fail "run_with_line reported no exit code: $(cat "$work/program.out")"
}

# record HOST-PATH: the /LOG file without carriage returns, in $work/record.txt.
record() {
    [ -f "$1" ] || fail "no /LOG file $1"
    tr -d '\r' <"$1" >"$work/record.txt"
    sed 's/^/record: /' "$work/record.txt"
}

# expect_record LINE...: the record holds each LINE exactly.
expect_record() { for line in "$@"; do expect_line "$work/record.txt" "$line"; done; }

# expect_answers QUESTION-TEXT ANSWER: the record asks the question (its line
# breaks written as blanks) and the next line is the answer.
expect_answer() {
    grep -A1 -xF -- "Question: $1" "$work/record.txt" | tail -n 1 | grep -qxF -- "Answer: $2" ||
        fail "the record lacks the question '$1' answered '$2'"
}
