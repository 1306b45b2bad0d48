#!/usr/bin/env bash
# Records X workloads through bench_ferrow_tap against a private Xvfb and replays each trace
# through both codec channels at compression levels 0, 1, 5 and 9.
#   bench/ferrow/run-codec-bench.sh [BUILD_DIR]
# Long fuzzing of the channel decoders (clang, -DCORVANE_FUZZ=ON):
#   build/ferrow-fuzz/fuzz_channeldecode -max_total_time=3600 corpus/
set -euo pipefail
build="${1:-build}"
bin="$build/bench-bin"
real=71
tapped=72
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb ":$real" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$real" ] && break; sleep 0.1; done

record() {
    local name="$1"
    shift
    "$bin/bench_ferrow_tap" "$tapped" "$real" "$work/$name" &
    local tap=$!
    for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$tapped" ] && break; sleep 0.05; done
    DISPLAY=":$tapped" timeout 60 "$@" >/dev/null 2>&1 || true
    sleep 0.3
    kill "$tap"
    wait "$tap" 2>/dev/null || true
}

record xterm xterm -e sh -c 'for i in $(seq 1 2000); do echo "line $i: the quick brown fox jumps over the lazy dog"; done'
for test in rect10 ftext seg10 copywinwin100 putimage10; do
    record "x11perf-$test" x11perf -repeat 1 -time 1 "-$test"
done
record xeyes sh -c 'xeyes & pid=$!; sleep 0.5; for i in $(seq 1 200); do DISPLAY=:'"$real"' xdotool mousemove $((i * 4)) $((i * 3)); done; sleep 0.3; kill $pid'
DISPLAY=":$real" xterm -geometry 80x40+0+0 -e sh -c 'ls -l /usr/bin | head -60; sleep 5' &
sleep 1
DISPLAY=":$real" xwd -root -out "$work/root.xwd"
record xwud sh -c "xwud -in $work/root.xwd & pid=\$!; sleep 1.5; kill \$pid"
record rendercheck rendercheck -t fill,blend -o over
record xdpyinfo sh -c 'xdpyinfo -queryExtensions; xlsfonts; xprop -root; xwininfo -tree -root'

printf '%-16s %-2s | %-41s | %-41s |\n' workload lvl "c->s raw link zlib6-flushed zlib6-whole" \
    "s->c raw link zlib6-flushed zlib6-whole"
for trace in "$work"/*.0; do
    name="$(basename "$trace" .0)"
    # the workload's own connection is the largest trace of its run
    largest="$(ls -S "$work/$name".* | head -1)"
    for level in 0 1 5 9; do
        "$bin/bench_ferrow_replay" "$largest" "$level" "$name" || true
    done
done
