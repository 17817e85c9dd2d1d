#!/usr/bin/env bash
# Builds and runs every benchmark program and prints each benchmark as a ratio to its baseline from
# the same run: BM_<Name>[/args] is compared with Baseline_<Name>[/args]. A ratio below 1 is faster
# than the baseline. Extra arguments go to every benchmark program (e.g. --benchmark_filter=Utf8).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default -DVQ_BENCH=ON >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in build/default/bench/*_bench; do
  [ -x "$b" ] || continue
  "$b" --benchmark_format=json --benchmark_out="$out/$(basename "$b").json" \
       --benchmark_out_format=json "$@" >/dev/null
done
python3 - "$out" <<'PY'
import json, os, sys
d = sys.argv[1]
for f in sorted(os.listdir(d)):
    data = json.load(open(os.path.join(d, f)))
    runs = {b["name"]: b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    print(f"== {f[:-5]}")
    for name, b in runs.items():
        if not name.startswith("BM_"):
            continue
        base = runs.get("Baseline_" + name[3:])
        extra = ""
        for k in ("p99_overshoot_us", "bytes_per_second"):
            if k in b:
                extra += f"  {k}={b[k]:.4g}"
        if base is None:
            print(f"  {name[3:]:<50} {b['real_time']:.4g} {b['time_unit']} (no baseline){extra}")
            continue
        ratio = b["real_time"] / base["real_time"]
        print(f"  {name[3:]:<50} {ratio:6.2f}x baseline time  ({b['real_time']:.4g} vs {base['real_time']:.4g} {b['time_unit']}){extra}")
PY
