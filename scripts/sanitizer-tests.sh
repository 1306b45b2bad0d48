#!/usr/bin/env bash
# Builds the tests labelled "sanitize" (the non-GUI code: Ferrow's codec and transport, rexec,
# the platform layer, the model and stores, with the programs and doubles they start) with
# ASan and UBSan in a folder of their own, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${SANITIZE_BUILD_DIR:-build-sanitize}"
jobs="${JOBS:-$(nproc)}"
# The fuzz targets carry their own sanitizers; they are not rebuilt here.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSANITIZE=address,undefined -DCORVANE_FUZZ=OFF >/dev/null
mapfile -t tests < <(cd "$build_dir" && ctest -N -L sanitize | sed -n 's/^ *Test *#[0-9]*: //p')
if [[ ${#tests[@]} -eq 0 ]]; then
    echo "no test carries the label sanitize" >&2
    exit 1
fi
# Each test target depends on the programs and doubles it starts.
cmake --build "$build_dir" --parallel "$jobs" --target "${tests[@]}"
cd "$build_dir"
ctest -L sanitize --output-on-failure --parallel "$jobs"
