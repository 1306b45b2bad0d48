#!/usr/bin/env bash
# Runs every fuzz target in $1 for $2 seconds each from a fresh corpus (seeded from $3/<target>
# when that folder exists). Exit 77 (skipped) when no target was built.
set -euo pipefail
dir="$1"
seconds="${2:-5}"
seeds="${3:-}"
shopt -s nullglob
targets=("$dir"/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $dir (clang's libFuzzer runtime missing?): skipped"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    [ -x "$target" ] || continue
    name="$(basename "$target")"
    mkdir -p "$work/$name"
    if [ -n "$seeds" ] && [ -d "$seeds/$name" ]; then
        cp "$seeds/$name"/* "$work/$name"/ 2>/dev/null || true
    fi
    echo "== $name for ${seconds}s"
    # libFuzzer reports a crash with 77 by default, which CTest would take for "skipped".
    (cd "$work" && "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -error_exitcode=1 \
        -print_final_stats=1 "$work/$name" 2>&1 | tail -n 12)
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        echo "$name failed with status $status"
        exit 1
    fi
done
