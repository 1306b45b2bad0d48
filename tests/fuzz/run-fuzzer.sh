#!/usr/bin/env bash
# Usage: run-fuzzer.sh TARGET SECONDS [SEED_DIR]
# Runs one libFuzzer target for SECONDS from a fresh corpus, seeded with a copy of SEED_DIR.
set -euo pipefail
target="$1"
seconds="$2"
seeds="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
if [ -n "$seeds" ]; then
    cp -r "$seeds"/. "$work/corpus"/
fi
# libFuzzer reports a crash with 77 by default, which CTest would take for "skipped"; the
# crashing input lands in the work folder and the report in the output.
cd "$work"
set +e
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -error_exitcode=1 \
    -print_final_stats=1 "$work/corpus" > "$work/log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
    cat "$work/log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$crash" ] && { echo "== $crash (base64):"; base64 "$crash" | head -c 4096; echo; }
    done
    echo "$(basename "$target") failed with status $status"
    exit 1
fi
tail -n 12 "$work/log"
