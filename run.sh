#!/usr/bin/env bash
# Installs what is missing, builds, and opens Vellicor.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
[[ $(id -u) -ne 0 ]] || scripts/install-machine-key.sh
scripts/build.sh
if [[ ! -x build/bin/Vellicor ]]; then
    echo "Vellicor is not part of this build yet: its program start and main window are still being written." >&2
    echo "The other programs are in build/bin/." >&2
    exit 1
fi
exec build/bin/Vellicor "$@"
