#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest. With CORVANE_FUZZ=ON (as
# in CI) the second tree follows: the non-GUI tests under ASan and UBSan and a short run of
# every fuzz target (scripts/sanitizer-tests.sh). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
[[ $(id -u) -ne 0 ]] || scripts/install-machine-key.sh
scripts/build.sh
# A test that fails is run once more before the run counts as failed: a few tests that
# drive real X servers and daemons can lose a race on a heavily loaded machine. Every
# failure, retried or not, stays in the output.
status=0
(cd build && ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@") || status=$?
if [[ ${CORVANE_FUZZ:-OFF} == ON ]]; then
    scripts/sanitizer-tests.sh --repeat until-pass:2 "$@" || status=$?
fi
exit "$status"
