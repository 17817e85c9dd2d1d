#!/usr/bin/env bash
# fetch-debian-source.sh PACKAGE VERSION WORKDIR DEST
# fetch-debian-source.sh --list PACKAGE VERSION WORKDIR
# Downloads Debian's source package PACKAGE at VERSION from the machine's own apt sources and
# unpacks it, with Debian's patches applied, into DEST. Does nothing when DEST already holds that
# version. The ThreadSanitizer build calls it for Thrift (cmake/VqThrift.cmake).
#
# apt reads the configured sources itself (APT_CONFIG and apt's options count), so a local mirror,
# a proxy or a dated snapshot serves the source as it serves the binary packages. Each `deb` entry
# is read for its source index besides, with its own keys and options (Signed-By, Check-Valid-Until,
# ...), which apt does not report and a rewritten entry would lose; `deb-src` entries count as they
# are. The indexes and downloads go to a private state in WORKDIR: nothing under /etc/apt changes.
# --list prints the source indexes it would read (URI, suite, component), one a line.
set -euo pipefail
usage() {
  echo "usage: $0 PACKAGE VERSION WORKDIR DEST | --list PACKAGE VERSION WORKDIR" >&2
  exit 2
}
list_only=false
if [ "${1:-}" = --list ]; then
  list_only=true
  shift
  [ $# -eq 3 ] || usage
else
  [ $# -eq 4 ] || usage
fi
package=$1 version=$2 work=$3 dest=${4:-}

fail() {
  echo "fetch-debian-source: $*" >&2
  exit 1
}
not_offered() {
  fail "no apt source of this machine offers the source package $package $version ($1);" \
       "the machine's apt sources must provide it"
}

unpacked_version() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version 2>/dev/null || true
}
if ! $list_only && [ "$(unpacked_version "$dest")" = "$version" ]; then exit 0; fi

for tool in apt-get apt-config dpkg-source; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
# The `deb` entries get the source index target that apt defines for `deb-src` entries, in place of
# every index they normally have (packages, translations, ...): only sources are needed here.
conf=$work/source-indexes.conf
{
  echo '#clear Acquire::IndexTargets::deb;'
  apt-config dump Acquire::IndexTargets::deb-src::Sources |
    sed 's/^Acquire::IndexTargets::deb-src::/Acquire::IndexTargets::deb::/'
} >"$conf"
# The sandbox user _apt could not write into a build tree anyway; saying so keeps apt quiet. apt's
# messages in English, as they are matched below.
apt=(env LC_ALL=C apt-get -q -c "$conf" -o Dir::State::Lists="$work/lists"
     -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)

indexes=$("${apt[@]}" indextargets --no-release-info 'Created-By: Sources' \
            --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>"$work/indextargets.log" | sort -u) ||
  { cat "$work/indextargets.log" >&2; fail "apt could not read the machine's apt sources"; }
[ -n "$indexes" ] || not_offered "no deb or deb-src entry is configured"
if $list_only; then
  echo "$indexes"
  exit 0
fi

# An index that cannot be fetched or verified is only a warning: apt uses none it could not verify,
# and another source may hold the version.
"${apt[@]}" update >"$work/update.log" 2>&1 || true
if ! (cd "$work/download" && "${apt[@]}" source --download-only "$package=$version") \
    >"$work/source.log" 2>&1; then
  grep -E '^(W|E|Err):' "$work/update.log" >&2 || true
  # apt's own word for "no index could be fetched or verified" asks for deb-src lines.
  if grep -qE "^E: (Can not find version|Unable to find a source package|You must put some)" \
      "$work/source.log"; then
    not_offered "looked in: ${indexes//$'\n'/, }"
  fi
  cat "$work/source.log" >&2
  fail "could not download the source package $package $version from the machine's apt sources"
fi

# dpkg-source checks each file against the .dsc's checksums and wants a new directory.
dsc=$work/download/${package}_${version#*:}.dsc
[ -f "$dsc" ] || fail "apt-get reported success but $dsc is missing"
rm -rf "$dest.new"
dpkg-source --no-copy -x "$dsc" "$dest.new" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; fail "could not unpack $dsc"; }
rm -rf "$dest"
mv "$dest.new" "$dest"
