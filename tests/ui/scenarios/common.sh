# Helpers of the end-to-end scenarios. Each scenario sources this file and
# runs inside scripts/xvfb-run.sh, so Windows programs started through
# scripts/wine-run.sh share one display and one Wine prefix.
# Needs: MARLIN_SOURCE_DIR, MARLIN_UI_WORK (a folder for the scenarios' files)
# and MARLIN_UI_DRIVER (the ui_driver program).
set -u

wine_run="$MARLIN_SOURCE_DIR/scripts/wine-run.sh"
scenario=$(basename "$0" .sh)
work="$MARLIN_UI_WORK/$scenario"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL ($scenario): $*" >&2
    exit 1
}

# start_program EXE [ARG...]: starts a Windows program in the background;
# $program_pid is the process to wait for.
start_program() {
    "$wine_run" "$@" >"$work/program.out" 2>&1 &
    program_pid=$!
}

# wait_program SECONDS: waits for the program to end; $program_status is its
# exit code. Fails when it is still running after SECONDS.
wait_program() {
    ticks=0
    while kill -0 "$program_pid" 2>/dev/null; do
        if [ "$ticks" -ge $(($1 * 10)) ]; then
            kill "$program_pid" 2>/dev/null
            fail "the program was still running after $1 s"
        fi
        sleep 0.1
        ticks=$((ticks + 1))
    done
    wait "$program_pid"
    program_status=$?
}

# drive OUT STEP...: runs ui_driver with the steps; its report (CR removed)
# goes to OUT and to the test log. Returns the driver's exit code.
drive() {
    out=$1
    shift
    "$wine_run" "$MARLIN_UI_DRIVER" "$@" >"$out.raw" 2>"$out.err"
    drive_status=$?
    tr -d '\r' <"$out.raw" >"$out"
    sed 's/^/driver: /' "$out"
    return $drive_status
}

# expect_line FILE LINE: FILE holds LINE exactly.
expect_line() {
    grep -qxF -- "$2" "$1" || fail "expected the line '$2' in $(basename "$1")"
}

# expect_window FILE CLASS CAPTION: the driver found a window of that class
# and caption.
expect_window() {
    found=$(sed -n 's/^window handle=[^ ]* \(class=.* caption=.*\) process=.*$/\1/p' "$1" | head -n 1)
    [ "$found" = "class=\"$2\" caption=\"$3\"" ] || fail "expected a window class=\"$2\" caption=\"$3\", saw: $found"
}

# expect_exit_code CODE: the program ended with CODE.
expect_exit_code() {
    [ "$program_status" -eq "$1" ] || fail "exit code $program_status, expected $1"
}

# le16 FILE OFFSET: the unsigned 16-bit little-endian value at OFFSET.
le16() {
    od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '
}

# le32 FILE OFFSET: the unsigned 32-bit little-endian value at OFFSET.
le32() {
    od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}

# flip_byte FILE OFFSET: inverts every bit of the byte at OFFSET.
flip_byte() {
    old=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((old ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
