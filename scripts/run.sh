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
echo "Built the support and INI libraries. The daemon QMT_DuvEzarIdadez is not part of this build yet;"
echo "once it is, this command runs $daemon."
