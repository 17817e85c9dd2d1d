#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the daemon on this machine with the
# platform stand-ins.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
daemon=build/default/netcomm/daemon/QMT_DuvEzarIdadez
if [ -x "$daemon" ]; then
  exec "$daemon" "$@"
fi
echo "The daemon was not built: $daemon is missing." >&2
exit 1
