#!/usr/bin/env bash
# The source indexes that fetch-debian-source.sh reads for each apt configuration: the archives,
# suites and components of the `deb` entries, whatever the format, and a clear failure without any.
# Each case has an apt configuration of its own (APT_CONFIG), never the machine's.
set -uo pipefail
script=$(dirname "$0")/../fetch-debian-source.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

failures=0
# check NAME SOURCES-LIST DEB822-FILE EXPECTED-STATUS EXPECTED-OUTPUT
check() {
  local name=$1 dir=$tmp/$1
  mkdir -p "$dir/sources.list.d"
  printf '%s' "$2" >"$dir/sources.list"
  [ -z "$3" ] || printf '%s' "$3" >"$dir/sources.list.d/archive.sources"
  cat >"$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::Etc::Main "/dev/null";
Dir::Etc::Parts "/dev/null";
Dir::State "$dir/state";
Dir::Cache "$dir/cache";
CONF
  local out status
  out=$(APT_CONFIG=$dir/apt.conf bash "$script" --list thrift 0.17.0-2 "$dir/work" 2>&1)
  status=$?
  if [ "$status" -ne "$4" ] || [ "$out" != "$5" ]; then
    printf 'FAIL %s: status %s, output:\n%s\nexpected status %s, output:\n%s\n' \
      "$name" "$status" "$out" "$4" "$5"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check one-line \
  "deb [signed-by=$keyring] file:/srv/mirror/debian bookworm main contrib"$'\n' "" 0 \
  "file:/srv/mirror/debian/ bookworm contrib
file:/srv/mirror/debian/ bookworm main"

check deb822 "" \
  "Types: deb
URIs: file:/srv/mirror/debian
Suites: bookworm
Components: main
Signed-By: $keyring
" 0 \
  "file:/srv/mirror/debian/ bookworm main"

check two-suites "" \
  "Types: deb
URIs: file:/srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring
" 0 \
  "file:/srv/mirror/debian/ bookworm main
file:/srv/mirror/debian/ bookworm-updates main"

check no-deb-source "# nothing configured"$'\n' "" 1 \
  "fetch-debian-source: no apt source of this machine offers the source package thrift 0.17.0-2 \
(no deb or deb-src entry is configured); the machine's apt sources must provide it"

[ "$failures" -eq 0 ]
