#!/usr/bin/env bash
# Usage: check-undefined-symbols.sh NM OBJECT ALLOWED...
# Fails when OBJECT (read with the nm program NM) leaves any symbol undefined that is not one of
# ALLOWED, and names each such symbol. Kernel objects use it to prove they call only routines the
# kernel offers.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 NM OBJECT ALLOWED..." >&2; exit 2; }
nm_tool=$1 object=$2
shift 2
[ -f "$object" ] || { echo "$object: no such object" >&2; exit 1; }
undefined=$("$nm_tool" --undefined-only --format=posix "$object" | awk '{print $1}' | sort -u)
bad=0
for sym in $undefined; do
  allowed=0
  for ok in "$@"; do [ "$sym" = "$ok" ] && allowed=1; done
  if [ $allowed -eq 0 ]; then echo "$object: undefined symbol not allowed: $sym"; bad=1; fi
done
[ $bad -eq 0 ] && echo "$object: undefined symbols: $(echo ${undefined:-none})"
exit $bad
