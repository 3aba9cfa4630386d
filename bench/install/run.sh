#!/bin/sh
# Generates a payload, packs it with marlinpack and measures installing it
# (see install_bench.cpp). Needs make native and make win32 first, and about
# three times the payload's size free in /tmp.
#   bench/install/run.sh [MEGABYTES] [FILES] [ROUNDS]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
megabytes=${1:-300}
files=${2:-3000}
rounds=${3:-3}
bench="$root/build/win32/bench/install/install_bench.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/marlin-install-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
wine_run="$root/scripts/wine-run.sh"
"$wine_run" "$bench" generate "Z:$work" "$megabytes" "$files" | tr -d '\r'
"$root/build/marlinpack" "$work/bench.toml" --stub "$root/build/stub.exe" -o "$work/setup.exe" >/dev/null
"$wine_run" "$bench" run "Z:$work/setup.exe" "Z:$work/installed" "$rounds" | tr -d '\r'
