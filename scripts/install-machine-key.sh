#!/usr/bin/env bash
# Creates, once, the key that protects passwords shared by all users of this machine:
# 32 random bytes owned by root, readable by every local user. The programs never make
# it. Usage: install-machine-key.sh [PATH] (default /var/lib/corvane/machine.key).
set -euo pipefail
key="${1:-/var/lib/corvane/machine.key}"
[[ -e "$key" ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
    echo "Not root: the machine key $key was not made; shared passwords cannot be protected." >&2
    exit 0
fi
dir="$(dirname "$key")"
install -d -m 0755 -o root -g root "$dir"
tmp="$(mktemp "$dir/.machine.key.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
head -c 32 /dev/urandom >"$tmp"
chown root:root "$tmp"
chmod 0644 "$tmp"
# link(2) never replaces: a key made meanwhile by another run stays.
ln "$tmp" "$key" 2>/dev/null || [[ -e "$key" ]]
