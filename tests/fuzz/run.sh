#!/bin/sh
# Runs every fuzz target for SECONDS each, one after the other, with a corpus
# kept under BUILD_DIR/corpus/<target>. Crash inputs go to
# BUILD_DIR/artifacts/<target>/. Exits non-zero when a target finds a crash.
#   usage: run.sh BUILD_DIR SECONDS
set -u
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$1
seconds=$2
status=0

mkdir -p "$build/corpus/fuzz_script" "$build/corpus/fuzz_package" \
    "$build/corpus/fuzz_file_data" "$build/corpus/fuzz_uninstall_log" "$build/corpus/fuzz_log_reader"
if [ -z "$(ls -A "$build/corpus/fuzz_script")" ]; then
    "$build/make_seeds" "$build/corpus/fuzz_script" "$build/corpus/fuzz_package" || exit 1
fi

for target in fuzz_script fuzz_package fuzz_file_data fuzz_uninstall_log fuzz_log_reader; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "== $target for ${seconds}s"
    if ! "$build/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" \
        >"$build/$target.log" 2>&1; then
        echo "$target: FAILED, see $build/$target.log and $artifacts" >&2
        tail -n 40 "$build/$target.log" >&2
        status=1
    else
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' \
            "$build/$target.log" || true
    fi
done
exit $status
