#!/bin/sh
# Runs every benchmark executable of a build folder once and prints, for each
# pair of cases Trelvo/<work>/<input> and Reference/<work>/<input>, the two
# times, their ratio (Trelvo / reference: below 1 means faster than the
# reference) and the time per pixel (or per byte) from the "pixels" (or
# "bytes") counter. Cases without a partner are listed after the pairs.
#
#   scripts/bench-ratios.sh [--cpu] [--json FILE] [BUILD_DIR] [-- BENCHMARK_ARGS...]
#
# BUILD_DIR defaults to ./build; the executables are the *_bench files under
# BUILD_DIR/bench. Wall-clock times are used unless --cpu is given (CPU time
# of the benchmark's own thread: wrong for decoders that use worker threads).
# BENCHMARK_ARGS go to every executable, e.g. --benchmark_filter=group4.
# Each case runs 5 times, the repetitions interleaved in random order, unless
# BENCHMARK_ARGS set --benchmark_repetitions: the table gives the median and
# the spread (the largest minus the smallest repetition, in percent of the
# median). --json FILE keeps the merged results.
#
# The real images come from ../shared/corpus beside the source tree; when
# that folder is absent the script says so on every run, before and after
# the table, since the table then holds only the synthetic cases.
set -eu

time_field=real_time
json_out=
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) time_field=cpu_time; shift ;;
    --json) json_out=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1; shift ;;
  esac
done

corpus=$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus
if [ -d "$corpus" ]; then
  corpus_note="corpus: $corpus"
else
  corpus_note="bench-ratios: NO CORPUS at $corpus: every case on real images is SKIPPED"
  echo "$corpus_note" >&2
fi

repeat="--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true"
for arg in "$@"; do
  case "$arg" in --benchmark_repetitions=*) repeat= ;; esac
done

if [ ! -d "$build/bench" ]; then
  echo "bench-ratios: no folder $build/bench (build the benchmarks first)" >&2
  exit 2
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT INT TERM

found=0
for exe in $(find "$build/bench" -type f -name '*_bench' -perm -u+x | sort); do
  found=1
  name=$(basename "$exe")
  echo "running $name" >&2
  # shellcheck disable=SC2086
  if ! "$exe" --benchmark_format=json $repeat "$@" >"$results/$name.json" 2>"$results/$name.err"; then
    echo "bench-ratios: $name failed:" >&2
    cat "$results/$name.err" >&2
  fi
done
if [ "$found" = 0 ]; then
  echo "bench-ratios: no *_bench executable under $build/bench" >&2
  exit 2
fi

python3 - "$time_field" "$json_out" "$corpus_note" "$results"/*.json <<'EOF'
import json
import re
import sys

time_field, json_out, corpus_note, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Suffixes Google Benchmark adds to a case's name.
suffix = re.compile(r"/(real_time|manual_time|process_time|(min_time|min_warmup_time|repeats|"
                    r"threads|iterations):[^/]*)$")

cases = {}   # name -> (time in ns, pixels, unit of the per-item figure)
spread = {}  # name -> times of the single repetitions in ns
merged = []
for path in files:
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    runs = data.get("benchmarks", [])
    merged.extend(runs)
    medians = {r["run_name"] for r in runs
               if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"}
    for r in runs:
        if r.get("error_occurred"):
            continue
        name = r.get("run_name", r["name"])
        if name in medians and r.get("run_type") == "iteration":
            base = name
            while suffix.search(base):
                base = suffix.sub("", base)
            spread.setdefault(base, []).append(
                r[time_field] * to_ns[r.get("time_unit", "ns")])
        if name in medians:
            if r.get("run_type") != "aggregate" or r.get("aggregate_name") != "median":
                continue
        elif r.get("run_type") == "aggregate":
            continue
        while suffix.search(name):
            name = suffix.sub("", name)
        t = r[time_field] * to_ns[r.get("time_unit", "ns")]
        if "pixels" in r:
            count, unit = r["pixels"], "pixel"
        elif "bytes" in r:
            count, unit = r["bytes"], "byte"
        else:
            count, unit = 0, ""
        cases[name] = (t, count, unit)

if json_out:
    with open(json_out, "w") as f:
        json.dump({"benchmarks": merged}, f, indent=1)

def split(name):
    parts = name.split("/", 2)
    if len(parts) == 3 and parts[0] in ("Trelvo", "Reference"):
        return parts[0], parts[1], parts[2]
    return None

def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns

def spread_of(name):
    times = spread.get(name, [])
    if len(times) < 2:
        return "-"
    times = sorted(times)
    mid = times[len(times) // 2] if len(times) % 2 else (times[len(times) // 2 - 1] + times[len(times) // 2]) / 2
    return "%.0f %%" % (100.0 * (times[-1] - times[0]) / mid) if mid else "-"

def per_item(case):
    t, count, unit = case
    return "%.3g ns/%s" % (t / count, unit) if count else "-"

pairs, single = [], []
for name in sorted(cases):
    s = split(name)
    if s is None or s[0] != "Trelvo":
        if s is None or "Trelvo/%s/%s" % (s[1], s[2]) not in cases:
            single.append(name)
        continue
    ref = "Reference/%s/%s" % (s[1], s[2])
    if ref in cases:
        pairs.append((s[1], s[2], cases[name], cases[ref], name, ref))
    else:
        single.append(name)

print("times: %s; medians of the repetitions, spread = (largest - smallest) / median"
      % ("wall clock" if time_field == "real_time" else "CPU"))
print(corpus_note)
print()
print("| work | input | Trelvo | spread | reference | spread | ratio | Trelvo per item | reference per item |")
print("|---|---|---|---|---|---|---|---|---|")
for work, inp, mine, ref, mine_name, ref_name in pairs:
    print("| %s | %s | %s | %s | %s | %s | %.2f | %s | %s |" % (
        work, inp, fmt_time(mine[0]), spread_of(mine_name), fmt_time(ref[0]), spread_of(ref_name),
        mine[0] / ref[0], per_item(mine), per_item(ref)))
if single:
    print()
    print("| case without a partner | time | spread | per item |")
    print("|---|---|---|---|")
    for name in single:
        print("| %s | %s | %s | %s |" % (name, fmt_time(cases[name][0]), spread_of(name),
                                         per_item(cases[name])))
if "NO CORPUS" in corpus_note:
    print()
    print(corpus_note)
EOF
