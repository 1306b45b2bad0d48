#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
[[ $(id -u) -ne 0 ]] || scripts/install-machine-key.sh
scripts/build.sh
cd build
ctest --output-on-failure --parallel "$(nproc)" "$@"
