#!/usr/bin/env bash
# Installs what the build needs, builds the daemon (and only what it links) and runs it on this
# machine with the platform stand-ins. It holds UDP 1110/1115, TCP 1740/1741 and the RPC socket name:
# to run it beside the end-to-end test or another daemon, start it in a network namespace of its
# own, for example `unshare -n ./scripts/run.sh` (loopback is then down until `ip link set lo up`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target QMT_DuvEzarIdadez --parallel "$(nproc)"
daemon=build/default/netcomm/daemon/QMT_DuvEzarIdadez
if [ -x "$daemon" ]; then
  exec "$daemon" "$@"
fi
echo "The daemon was not built: $daemon is missing." >&2
exit 1
