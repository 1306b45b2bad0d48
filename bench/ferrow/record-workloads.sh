#!/usr/bin/env bash
# Records the Ferrow workload table (workloads.txt beside this script) as traces for
# bench_ferrow_replay: each workload runs against a private Xvfb through bench_ferrow_tap,
# which writes connection n of workload NAME to OUT/NAME.n. The workload's own connection is
# the largest of them; OUT/connections lists it per workload. The pointer motion (xdotool) goes to Xvfb directly, so it stays out of the
# traces. The pictures xwud shows are left in OUT too. WORKLOADS names another table of the
# same form (the level-4 link's priming sessions).
#   bench/ferrow/record-workloads.sh [BUILD_DIR] [OUT_DIR] [WORKLOAD...]
# shellcheck disable=SC2012  # trace names are ours
set -euo pipefail
build="${1:-build}"
out="${2:-ferrow-traces}"
shift $(($# > 2 ? 2 : $#))
only=("$@")
bin="$build/bench-bin"
mkdir -p "$out"
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

# A display number with neither a socket nor a lock file, from FIRST upwards.
free_display() {
    local n="$1"
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

wait_socket() {
    for _ in $(seq 200); do
        [ -S "/tmp/.X11-unix/X$1" ] && return 0
        sleep 0.05
    done
    echo "display :$1 did not come up" >&2
    return 1
}

real="$(free_display 170)"
Xvfb ":$real" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
wait_socket "$real"
tapped="$(free_display $((real + 1)))"
"$bin/bench_ferrow_pictures" "$out"

wanted() {
    [ "${#only[@]}" -eq 0 ] && return 0
    local w
    for w in "${only[@]}"; do [ "$w" = "$1" ] && return 0; done
    return 1
}

# record NAME COMMAND...: runs COMMAND with DISPLAY on the tap; REAL names Xvfb's display.
record() {
    local name="$1"
    shift
    wanted "$name" || return 0
    rm -f "$out/$name".*
    "$bin/bench_ferrow_tap" "$tapped" "$real" "$out/$name" &
    local tap=$!
    wait_socket "$tapped"
    local start=$SECONDS
    DISPLAY=":$tapped" REAL=":$real" timeout 120 "$@" </dev/null >/dev/null 2>&1 || true
    sleep 0.3
    kill "$tap"
    wait "$tap" 2>/dev/null || true
    local largest
    largest="$(ls -S "$out/$name".* | head -1)"
    sed -i "/^$name /d" "$out/connections" 2>/dev/null || true
    echo "$name $(basename "$largest")" >>"$out/connections"
    printf '%-22s %3ss  %s (%s bytes)\n' "$name" $((SECONDS - start)) "$(basename "$largest")" \
        "$(stat -c %s "$largest")"
}

while read -r name command <&3; do
    case "$name" in '' | '#'*) continue ;; esac
    record "$name" env PICTURES="$out" sh -c "$command"
done 3<"${WORKLOADS:-$(dirname "$0")/workloads.txt}"
