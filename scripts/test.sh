#!/usr/bin/env bash
# Builds and runs the whole test suite in the debug build and under both sanitizer builds, builds
# the release preset (the optimised build the README installs from, with its benchmarks and
# consumer tests, so that its warnings-as-errors build cannot rot unseen), then runs every fuzz
# target for a bounded time (MORLO_FUZZ_SECONDS per target, default 60).
# Aravis 0.9.3 is built first (once; scripts/build-aravis.sh) for the consumer tests (ctest -L
# consumer), which run in the debug, asan and release builds, and under tsan for the tests that
# drive Aravis in the test program itself.
# Usage: scripts/test.sh [preset...]   (default: debug asan tsan release fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-aravis.sh
presets=("$@")
((${#presets[@]})) || presets=(debug asan tsan release fuzz)
jobs=$(nproc)
for p in "${presets[@]}"; do
  echo "=== preset $p"
  if [ "$p" = fuzz ]; then
    bash scripts/fuzz.sh "${MORLO_FUZZ_SECONDS:-60}"
    continue
  fi
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
done
