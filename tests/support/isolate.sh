#!/usr/bin/env bash
# Runs a command in a private network and mount namespace: its own loopback and its own empty
# /opt/brevant (a tmpfs), so an end-to-end run of the real stack never collides with the machine's
# own services, another run, or an installed daemon. Needs root; exits 77 (a skipped test) without.
# Usage: isolate.sh CMD [ARGS...]
set -u
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "skip: a private namespace needs root and unshare"
    exit 77
fi
mkdir -p /opt/brevant
exec unshare --mount --net --propagation private bash -c '
  ip link set lo up || exit 1
  mount -t tmpfs -o mode=755 tmpfs /opt/brevant || exit 1
  exec "$@"' isolate "$@"
