#!/usr/bin/env bash
# Records the workload table (record-workloads.sh) and replays each trace through both codec
# channels at compression levels 0, 1, 5 and 9. Given a folder of traces recorded before
# (such as /work/notes/ferrow-traces), replays those instead.
#   bench/ferrow/run-codec-bench.sh [BUILD_DIR] [TRACE_DIR]
# Long fuzzing of the channel decoders (scripts/sanitizer-tests.sh builds them):
#   build-sanitize/fuzz-bin/fuzz_channeldecode -max_total_time=3600 corpus/
set -euo pipefail
build="${1:-build}"
bin="$build/bench-bin"
traces="${2:-}"
if [ -z "$traces" ]; then
    traces="$(mktemp -d)"
    trap 'rm -rf "$traces"' EXIT
    "$(dirname "$0")/record-workloads.sh" "$build" "$traces" >/dev/null
fi

printf '%-16s %-2s | %-41s | %-41s |\n' workload lvl "c->s raw link zlib6-flushed zlib6-whole" \
    "s->c raw link zlib6-flushed zlib6-whole"
while read -r name file; do
    for level in 0 1 5 9; do
        "$bin/bench_ferrow_replay" "$traces/$file" "$level" "$name" || true
    done
done <"$traces/connections"
