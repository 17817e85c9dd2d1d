#!/usr/bin/env bash
# fetch-debian-source.sh PACKAGE VERSION WORKDIR DEST
# Downloads Debian's source package PACKAGE at VERSION and unpacks it, with Debian's patches applied,
# into DEST. apt runs on a private state in WORKDIR (its own source list, index and cache), so the
# machine's apt configuration is neither needed nor changed. Does nothing when DEST already holds
# that version. The ThreadSanitizer build calls it for Thrift (cmake/VqThrift.cmake).
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 PACKAGE VERSION WORKDIR DEST" >&2
  exit 2
fi
package=$1 version=$2 work=$3 dest=$4

fail() {
  echo "fetch-debian-source: $*" >&2
  exit 1
}

unpacked_version() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version 2>/dev/null || true
}
[ "$(unpacked_version "$dest")" = "$version" ] && exit 0

# shellcheck source=/dev/null
. /etc/os-release
[ -n "${VERSION_CODENAME:-}" ] || fail "no VERSION_CODENAME in /etc/os-release: not a Debian release?"
for tool in apt-get dpkg-source; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# The release and its update suites: a security update of the binary package has its source there.
cat >"$work/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $VERSION_CODENAME-security main
EOF
# The sandbox user _apt could not write into a build tree anyway; saying so keeps apt quiet.
apt=(apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)

# A suite whose index cannot be fetched is only a warning here: the others may hold the version.
"${apt[@]}" update >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; fail "could not read Debian's source index"; }
if ! (cd "$work/download" && "${apt[@]}" source --download-only "$package=$version") \
    >"$work/source.log" 2>&1; then
  grep -E '^(W|E|Err):' "$work/update.log" >&2 || true
  cat "$work/source.log" >&2
  fail "could not download the source of $package $version (is Debian's archive reachable?)"
fi

# dpkg-source checks each file against the .dsc's checksums and wants a new directory.
dsc=$work/download/${package}_${version#*:}.dsc
[ -f "$dsc" ] || fail "apt-get reported success but $dsc is missing"
rm -rf "$dest.new"
dpkg-source --no-copy -x "$dsc" "$dest.new" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; fail "could not unpack $dsc"; }
rm -rf "$dest"
mv "$dest.new" "$dest"
