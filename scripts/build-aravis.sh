#!/usr/bin/env bash
# Builds Aravis 0.9.3, a GenTL consumer written by others, from the source tarball in
# ../shared/consumers into build/aravis-0.9.3/install, once: later runs reuse the installation
# as long as the tarball and the build options are the same. The consumer tests (ctest -L
# consumer) drive the producer through this installation. Aravis itself is always built without
# sanitizers, whatever preset the producer is built with.
#
# Usage: scripts/build-aravis.sh
# Environment: MORLO_CONSUMERS_DIR (default ../shared/consumers beside the clone),
#              MORLO_ARAVIS_DIR (default build/aravis-0.9.3), MORLO_ARAVIS_JOBS (default nproc).
#
# Without the tarball (a clone of the project alone) it prints one line and succeeds; the
# consumer tests then skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

consumers=${MORLO_CONSUMERS_DIR:-$root/../shared/consumers}
dir=${MORLO_ARAVIS_DIR:-$root/build/aravis-0.9.3}
jobs=${MORLO_ARAVIS_JOBS:-$(nproc)}

tarball=$(find "$consumers" -maxdepth 1 -name 'aravis-0.9.3*.tar.gz' -print -quit 2>/dev/null || true)
if [[ -z "$tarball" ]]; then
  echo "build-aravis.sh: no aravis-0.9.3 tarball in $consumers; the consumer tests will skip"
  exit 0
fi

bash scripts/install-deps.sh aravis

# Plain C, no sanitizer; the run path lets the tools run without LD_LIBRARY_PATH. The options
# are part of the stamp: an installation made with other options is built again.
options=(--buildtype=debugoptimized --libdir=lib -Dviewer=disabled -Dgst-plugin=disabled
         -Dintrospection=enabled -Dtests=false -Ddocumentation=disabled)
stamp_text="$(sha256sum "$tarball" | cut -d' ' -f1) ${options[*]}"
prefix="$dir/install"
stamp="$prefix/.morlo-build-stamp"
typelib="$prefix/lib/girepository-1.0/Aravis-0.10.typelib"

mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9  # one build at a time when several test runs start together
if [[ -f "$stamp" && "$(cat "$stamp")" == "$stamp_text" && -x "$prefix/bin/arv-tool-0.10"
      && -f "$typelib" ]]; then
  echo "Aravis 0.9.3: up to date in $prefix"
  exit 0
fi

echo "Aravis 0.9.3: building from $tarball into $prefix"
start=$SECONDS
rm -rf "$dir/src" "$dir/meson" "$prefix"
mkdir -p "$dir/src"
tar xzf "$tarball" -C "$dir/src" --strip-components=1
# The environment of a sanitizer build must not leak into Aravis.
env -u CFLAGS -u CXXFLAGS -u ASAN_OPTIONS -u TSAN_OPTIONS -u UBSAN_OPTIONS -u LD_PRELOAD \
  LDFLAGS="-Wl,-rpath,$prefix/lib" \
  meson setup "$dir/meson" "$dir/src" --prefix="$prefix" "${options[@]}" >"$dir/meson-setup.log" ||
  { cat "$dir/meson-setup.log" >&2; exit 1; }
ninja -C "$dir/meson" -j "$jobs" install >"$dir/ninja.log" ||
  { tail -50 "$dir/ninja.log" >&2; exit 1; }
if [[ ! -f "$typelib" ]]; then
  echo "build-aravis.sh: Aravis built, but its introspection data $typelib is missing" >&2
  exit 1
fi
echo "$stamp_text" >"$stamp"
echo "Aravis 0.9.3: built in $((SECONDS - start)) s"
