#!/usr/bin/env bash
# Builds the producer and morlo-capture (release, without the tests), installs them into
# build/run-capture/install as a consumer finds them, lists the cameras and captures from the
# simulated camera. Installs the Debian packages it needs when they are missing.
#
# Usage: scripts/run-capture.sh [OUT_DIR [capture options...]]
#   OUT_DIR defaults to ./capture; further options go to `morlo-capture capture`
#   (for example --frames 5 --set ExposureTime=5000 --set Gain=2).
set -euo pipefail
out=${1:-capture}
(($# > 0)) && shift
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build="$root/build/run-capture"
prefix="$build/install"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORLO_BUILD_TESTS=OFF \
  -DMORLO_BUILD_BENCHMARKS=OFF -DMORLO_WARNINGS_AS_ERRORS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" >/dev/null

cti=$(find "$prefix" -name 'libMorloGenTLProducer.cti' -print -quit)
[ -n "$cti" ] || { echo "the installation holds no libMorloGenTLProducer.cti" >&2; exit 1; }
export GENICAM_GENTL64_PATH
GENICAM_GENTL64_PATH=$(dirname "$cti")
echo "GENICAM_GENTL64_PATH=$GENICAM_GENTL64_PATH"

"$prefix/bin/morlo-capture" list
"$prefix/bin/morlo-capture" capture --frames 3 --out "$out" "$@"
