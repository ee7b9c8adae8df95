#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
#
# Usage: scripts/install-deps.sh [group...]   (default: every group)
#   build     compilers, CMake, Ninja and the libraries of the producer, tools and tests
#   xml       xmllint, which validates the GenApi descriptions against the GenApi schema
#   fuzz      clang 14 with its libFuzzer and sanitizer runtimes (scripts/fuzz.sh)
#   bench     jq, which reads the benchmark results (scripts/bench.sh)
#   aravis    what building Aravis 0.9.3 from source needs, with its Python bindings
#             (scripts/build-aravis.sh), and Python with numpy to use them
#   package   what building and checking the Debian package needs (scripts/package-deb.sh)
# Runs apt-get with sudo unless run as root.
set -euo pipefail

declare -A groups=(
  [build]="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
           libaravis-dev libusb-1.0-0-dev libxml2-dev"
  [xml]="libxml2-utils"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [bench]="jq"
  [aravis]="meson ninja-build pkg-config gcc g++ libglib2.0-dev libxml2-dev zlib1g-dev
            libusb-1.0-0-dev gobject-introspection libgirepository1.0-dev python3-gi
            python3-numpy"
  [package]="dpkg-dev lintian"
)
wanted=("$@")
((${#wanted[@]})) || wanted=(build xml fuzz bench aravis package)

packages=()
for g in "${wanted[@]}"; do
  [[ -n "${groups[$g]+set}" ]] || { echo "install-deps.sh: unknown group '$g'" >&2; exit 2; }
  read -r -a list <<<"$(echo ${groups[$g]})"
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
