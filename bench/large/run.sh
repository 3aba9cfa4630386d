#!/bin/sh
# Installs large installers with the real stub under Wine and prints, for
# each, its size, the time from start to exit, the throughput, the time the
# start-up check takes (start until the installation folder appears), and
# the peak private and resident memory of the installer's process.
#   bench/large/run.sh [LARGE_MB] [SMALL_MB] [ROUNDS]
# Each installer holds two files of random bytes, stored: two of LARGE_MB
# MiB (default 1700: a 3.5 GB installer) and two of SMALL_MB MiB (default
# 100: 200 MB), the small one installed ROUNDS times (default 3, median).
# Needs `make stub native`, and about three times the large installer's
# size free under build/. Run by `make bench-large`.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${MARLIN_INSIDE_DISPLAY:-}" != 1 ]; then
    # A prefix of its own: the tests' prefixes are left alone.
    export MARLIN_WINEPREFIX="${MARLIN_WINEPREFIX:-$root/build/wineprefix-bench}"
    MARLIN_INSIDE_DISPLAY=1 exec "$root/scripts/xvfb-run.sh" sh "$0" "$@"
fi
large=${1:-1700}
small=${2:-100}
rounds=${3:-3}
# MARLIN_BENCH_STUB: another stub to compare with (an older build, say).
stub="${MARLIN_BENCH_STUB:-$root/build/stub.exe}"
marlinpack="$root/build/marlinpack"
[ -f "$stub" ] && [ -x "$marlinpack" ] || { echo "run make stub native first" >&2; exit 1; }
work=$(mktemp -d "$root/build/bench-large.XXXXXX")
drive_c="$MARLIN_WINEPREFIX/drive_c"
target_host="$drive_c/marlin-bench-large"
trap 'rm -rf "$work" "$target_host"' EXIT
trap 'exit 130' INT TERM

now() { date +%s.%N; }

# build MB: $work/payload (two random files of MB MiB) and $installer from it.
build() {
    rm -rf "$work/payload"
    mkdir -p "$work/payload"
    head -c $(($1 * 1048576)) /dev/urandom >"$work/payload/one.bin"
    head -c $(($1 * 1048576)) /dev/urandom >"$work/payload/two.bin"
    cat >"$work/bench.toml" <<TOML
[product]
name = "MarlinBenchLarge"
title = "Marlin Bench Large"
install_path = "C:\\\\marlin-bench-large"
register_uninstall = false

[wizard]
pages = ["installing"]

[[files]]
compression = 0
sources = ["payload/one.bin", "payload/two.bin"]
TOML
    # A name of this run's own, to find its process among others.
    installer="$work/marlin-bench-$$-$1.exe"
    "$marlinpack" "$work/bench.toml" --stub "$stub" -o "$installer" >/dev/null
}

# install: runs $installer (its only page installs, then it ends) and sets
# seconds, check_seconds, private_kb and resident_kb.
install() {
    rm -rf "$target_host"
    start=$(now)
    "$root/scripts/wine-run.sh" "$installer" >/dev/null 2>&1 &
    launcher=$!
    private_kb=0
    resident_kb=0
    check_seconds=""
    # An installer that shows a message waits for ever: it failed.
    limit=$(echo "$start + 900" | bc)
    while kill -0 "$launcher" 2>/dev/null; do
        if [ "$(echo "$(now) > $limit" | bc)" = 1 ]; then
            echo "FAIL: $(basename "$installer") still runs after 900 s (a message box?)" >&2
            exit 1
        fi
        # wine-run.sh becomes the installer's process (exec); private is
        # its anonymous memory, resident its peak resident set.
        sample=$(awk '/^RssAnon:/ {a=$2} /^VmHWM:/ {h=$2} END {print a+0, h+0}' \
            "/proc/$launcher/status" 2>/dev/null || echo "0 0")
        set -- $sample
        [ "$1" -gt "$private_kb" ] && private_kb=$1
        [ "$2" -gt "$resident_kb" ] && resident_kb=$2
        [ -z "$check_seconds" ] && [ -d "$target_host" ] && check_seconds=$(echo "$(now) - $start" | bc)
        sleep 0.05
    done
    wait "$launcher" || true
    seconds=$(echo "$(now) - $start" | bc)
    for file in one.bin two.bin; do
        cmp -s "$work/payload/$file" "$target_host/$file" || { echo "FAIL: $file was not installed whole" >&2; exit 1; }
    done
}

# report LABEL MB: one line of figures for the last install.
report() {
    bytes=$(stat -c %s "$installer")
    installed=$((2 * $2 * 1048576))
    printf '%-10s %8.0f MB %8.1f s %8.1f MB/s %10.1f s %10.1f MB %10.1f MB\n' "$1" \
        "$(echo "$bytes / 1048576" | bc -l)" "$seconds" "$(echo "$installed / 1048576 / $seconds" | bc -l)" \
        "${check_seconds:-0}" "$(echo "$private_kb / 1024" | bc -l)" "$(echo "$resident_kb / 1024" | bc -l)"
}

printf '%-10s %11s %10s %13s %12s %13s %13s\n' installer size time throughput "start check" \
    "peak private" "peak resident"
build "$small"
i=0
while [ $i -lt "$rounds" ]; do
    install
    report "small $((i + 1))" "$small"
    i=$((i + 1))
done
build "$large"
rm -f "$work"/marlin-bench-$$-"$small".exe
install
report large "$large"
