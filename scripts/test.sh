#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test: the normal build, the sanitizer
# build (ASan + UBSan), the threaded tests under ThreadSanitizer and the fuzz targets (a few seconds
# each). Pass preset names to run only those.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(fuzz asan tsan default)

passed=0; failed=0; status=0
failures=""
for preset in "${presets[@]}"; do
  echo "=== $preset build ==="
  # Tests only: the benchmark programs are built and run by scripts/bench.sh.
  if ! bash scripts/build.sh "$preset" -DVQ_BENCH=OFF; then
    echo "build of preset $preset failed"; status=1; failed=$((failed + 1)); continue
  fi
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  # The names of failed tests again at the end, where a shortened log still shows them.
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ')
  if [ -n "$names" ]; then
    # ...with the start of what each printed.
    failures+="$preset:"$'\n'"$names"$'\n'
    failures+=$(awk '/^ *[0-9]+\/[0-9]+ Test +#/ { keep = ($0 ~ /\*\*\*(Failed|Timeout|Exception)/); n = 0 }
                     /% tests passed, / { keep = 0 }
                     keep && n < 40 { print "    " $0; n++ }' "$log")$'\n'
  fi
  rm -f "$log"
done
# CMake's default generator (Makefiles) as a new user meets it, on a small set of targets: custom
# commands there must create the folders they write into, which Ninja would do for them.
echo "=== Makefiles generator ==="
log=$(mktemp)
if cmake -S . -B build/make -DVQ_BENCH=OFF >"$log" 2>&1 &&
   cmake --build build/make --target ferrolink_usb ferrolink_usb_arm32 -j"$(nproc)" >>"$log" 2>&1; then
  passed=$((passed + 1))
else
  tail -n 40 "$log"
  echo "build with the Makefiles generator failed"; status=1; failed=$((failed + 1))
fi
rm -f "$log"
[ -z "$failures" ] || printf 'failed tests:\n%s' "$failures"
echo "all builds: $passed passed, $failed failed"
exit $status
