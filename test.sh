#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
[[ $(id -u) -ne 0 ]] || scripts/install-machine-key.sh
scripts/build.sh
cd build
# A test that fails is run once more before the run counts as failed: a few tests that
# drive real X servers and daemons can lose a race on a heavily loaded machine. Every
# failure, retried or not, stays in the output.
ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"
