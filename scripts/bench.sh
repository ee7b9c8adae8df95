#!/usr/bin/env bash
# Builds the benchmark suite with the release preset, runs every benchmark and prints each ratio
# beside its target.
# Usage: scripts/bench.sh [build-dir] [Google Benchmark options...]
#   build-dir  default build/release; configured with the release preset if needed
#   options    passed to every benchmark binary, e.g. --benchmark_filter=ReadPort
# Results: <build-dir>/bench-results/<binary>.txt (console) and .json (all counters).
# MORLO_BENCH_SCALE_CAMERAS (default 1,2,4,8) selects the camera counts of the scale benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
(($# > 0)) && shift

cmake --preset release -B "$dir" >/dev/null
cmake --build "$dir" --target morlo_benchmarks -j "$(nproc)"

out="$dir/bench-results"
mkdir -p "$out"
rm -f "$out"/*.txt "$out"/*.json
failed=0
while read -r exe; do
  [[ -n "$exe" ]] || continue
  name=$(basename "$exe")
  echo "=== $name"
  if ! "$exe" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" |
    tee "$out/$name.txt"; then
    echo "!!! $name failed" >&2
    failed=1
  fi
done <"$dir/bench/benchmarks.txt"

# The event hand-off benchmark reports its ratios as counters only.
ratio_line() { # name json-file benchmark-prefix counter target-op target note
  local value
  value=$(jq -r --arg b "$3" --arg c "$4" \
    '[.benchmarks[] | select(.name | startswith($b)) | .[$c]] | last // empty' "$2" 2>/dev/null || true)
  [[ -n "$value" ]] || return 0
  local met="" target=none
  if [[ "$5" != none ]]; then
    target="$5 $6"
    met=$(awk -v v="$value" -v op="$5" -v t="$6" 'BEGIN {
      ok = (op == "<=") ? v <= t : (op == ">=") ? v >= t : (op == "<") ? v < t : v > t;
      print ok ? "met" : "MISSED" }')
  fi
  printf 'RATIO %-34s %9.3f   target %-7s %-12s  (%s)\n' "$1" "$value" "$target" "$met" "$7"
}

echo
echo "=== Ratios and targets (machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
{
  grep -h '^RATIO' "$out"/*.txt || true
  if [[ -f "$out/EventHandoffBenchmark.json" ]]; then
    ratio_line event_handoff_median_vs_condvar "$out/EventHandoffBenchmark.json" \
      BM_HandoffVsCondVar median_ratio "<=" 2 "EventGetData hand-off median / bare condition variable"
    ratio_line event_handoff_p99_vs_condvar "$out/EventHandoffBenchmark.json" \
      BM_HandoffVsCondVar p99_ratio none "" "the same at the 99th percentile"
  fi
} | sort -u | tee "$out/ratios.txt"
echo "targets met: $(grep -c ' met ' "$out/ratios.txt" || true)," \
  "missed: $(grep -c ' MISSED ' "$out/ratios.txt" || true)," \
  "not measured: $(grep -c 'NOT MEASURED' "$out/ratios.txt" || true)"

# The scale benchmark's table of frames/s and CPU time per camera count.
if [[ -f "$out/ScaleBenchmark.txt" ]]; then
  sed -n '/^Cameras per PC/,$p' "$out/ScaleBenchmark.txt"
fi
exit "$failed"
