#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzz targets need.
# Idempotent: it runs apt-get only when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  clang libclang-rt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libinih-dev zlib1g-dev
  thrift-compiler libthrift-dev libboost-dev
  dpkg-dev  # the tsan build fetches and unpacks Thrift's Debian source
  libexpat1-dev
  libace-dev
  iproute2
  g++-arm-linux-gnueabihf
  libsocketcan-dev
  libode-dev
  libcxxopts-dev
  libavahi-compat-libdnssd-dev avahi-daemon avahi-utils dbus libdbus-1-dev
  libtsan2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
