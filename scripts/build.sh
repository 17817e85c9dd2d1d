#!/usr/bin/env bash
# Configures and builds one preset: default (normal), asan (ASan + UBSan), tsan or fuzz (clang +
# libFuzzer). Further arguments go to the configure step (e.g. -DVQ_BENCH=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
