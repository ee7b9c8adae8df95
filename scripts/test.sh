#!/usr/bin/env bash
# Builds and runs the whole test suite in the debug build and under both sanitizer builds.
# Usage: scripts/test.sh [preset...]   (default: debug asan tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
presets=("$@")
((${#presets[@]})) || presets=(debug asan tsan)
jobs=$(nproc)
for p in "${presets[@]}"; do
  echo "=== preset $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
done
