#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan+UBSan, coverage) and runs each one for a
# bounded time, starting from its committed seed corpus in fuzz/corpus/<target>/.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   seconds-per-target  default 60
#   target              default: every target (fuzz_gentl_api fuzz_register_map fuzz_event_chunk
#                       fuzz_user_set_file)
# Environment: MORLO_FUZZ_BUILD_DIR (default build/fuzz), MORLO_FUZZ_JOBS (default nproc).
#
# Inputs found during a run go to <build>/fuzz-corpus/<target>/ (kept between runs, not
# committed); a crashing input goes to <build>/fuzz-artifacts/ and makes the script fail.
# Reproduce one with: <build>/bin/<target> <build>/fuzz-artifacts/crash-...
# A longer local run: scripts/fuzz.sh 3600 fuzz_gentl_api
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
(($# > 0)) && shift
targets=("$@")
((${#targets[@]})) || targets=(fuzz_gentl_api fuzz_register_map fuzz_event_chunk fuzz_user_set_file)
build=${MORLO_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${MORLO_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$jobs"

# Huge allocations requested by the input must fail as in production (bad_alloc), not stop the run.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

mkdir -p "$build/fuzz-artifacts"
status=0
summary=()
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  log="$build/fuzz-artifacts/$target.log"
  mkdir -p "$work"
  echo "=== $target: ${seconds}s"
  # The outer limit only guards against a hang of the fuzzer itself; -timeout fails slow inputs.
  if ! timeout --kill-after=30 $((seconds + 300)) "$build/bin/$target" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    status=1
    echo "!!! $target failed; input and report in $build/fuzz-artifacts/ ($log):"
    grep -E "ERROR|invariant|runtime error|SUMMARY|Test unit written" "$log" | head -20 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  summary+=("$target: ${runs:-?} executions, ${cov:-no coverage line}, corpus $(ls "$work" | wc -l) inputs")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
