#!/usr/bin/env bash
# Builds and runs every benchmark program and prints each benchmark as a ratio to its baseline from
# the same run: BM_<Name>[/args] is compared with Baseline_<Name>[/args]. A ratio below 1 is faster
# than the baseline. Extra arguments go to every benchmark program (e.g. --benchmark_filter=Utf8).
# With --benchmark_repetitions=N each side is the median of its N runs (the ratio is of medians);
# --benchmark_enable_random_interleaving=true spreads the runs of both sides over the same period.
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
import json, os, re, sys
d = sys.argv[1]

def median_run(runs):
    # The run whose time is the median (the lower middle one for an even count), counters with it.
    ordered = sorted(runs, key=lambda b: b["real_time"])
    return ordered[(len(ordered) - 1) // 2]

for f in sorted(os.listdir(d)):
    # A program whose benchmarks a --benchmark_filter leaves out writes an empty file.
    if os.path.getsize(os.path.join(d, f)) == 0:
        continue
    data = json.load(open(os.path.join(d, f)))
    grouped = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            grouped.setdefault(b.get("run_name", b["name"]), []).append(b)
    runs = {name: median_run(group) for name, group in grouped.items()}
    print(f"== {f[:-5]}")
    for name, b in runs.items():
        if not name.startswith("BM_"):
            continue
        base = runs.get("Baseline_" + name[3:])
        extra = ""
        for k in ("p99_overshoot_us", "bytes_per_second", "cpus"):
            if k in b:
                extra += f"  {k}={b[k]:.4g}"
        label = re.sub(r"/min_warmup_time:[^/]*", "", name[3:])
        if base is None:
            print(f"  {label:<50} {b['real_time']:.4g} {b['time_unit']} (no baseline){extra}")
            continue
        ratio = b["real_time"] / base["real_time"]
        if len(grouped[name]) > 1:
            extra += f"  medians of {len(grouped[name])}"
        print(f"  {label:<50} {ratio:6.2f}x baseline time  ({b['real_time']:.4g} vs {base['real_time']:.4g} {b['time_unit']}){extra}")
PY
