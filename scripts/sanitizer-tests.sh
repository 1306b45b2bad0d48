#!/usr/bin/env bash
# The second tree, build-sanitize: clang with ASan and UBSan and libFuzzer's coverage. It builds
# just the tests labelled "sanitize" (the non-GUI code: Ferrow's codec and transport, rexec,
# the platform layer, the model and stores, with the programs and doubles they start) and
# every fuzz target, then runs those tests and gives each fuzz target a short run.
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${SANITIZE_BUILD_DIR:-build-sanitize}"
jobs="${JOBS:-$(nproc)}"
# A tree configured by another compiler (gcc, before this tree held the fuzz targets) starts over.
if [[ -f $build_dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi
# Line tables are all the reports need, and -O1 keeps the fuzzers fast; assertions stay on.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DSANITIZE=address,undefined -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target sanitize_checks
cd "$build_dir"
ctest -L 'sanitize|fuzz' --output-on-failure --parallel "$jobs" "$@"
