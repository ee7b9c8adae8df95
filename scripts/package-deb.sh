#!/usr/bin/env bash
# Builds the Debian package morlo-gentl-producer_<version>_<arch>.deb from a build of the project
# (by default the release build, configured and built here when needed) and checks it with lintian.
#
# The package holds
#   /usr/lib/<multiarch>/genicam/libMorloGenTLProducer.cti   the producer, and beside it
#   /usr/lib/<multiarch>/genicam/libMorloCore.so              the camera library it finds there
#   /usr/bin/morlo-capture
#   /etc/profile.d/morlo-gentl.sh   adds the genicam folder to GENICAM_GENTL64_PATH at login
# with its version the producer's (the CMake project version) and its Depends computed from the
# binaries by dpkg-shlibdeps.
#
# Usage: scripts/package-deb.sh [--no-build] [--output DIR] [BUILD_DIR]
#   BUILD_DIR     default build/release; configured with the release preset when it has no
#                 CMake cache yet
#   --no-build    package the build as it stands (no configure, no build)
#   --output DIR  where the .deb is written (default BUILD_DIR)
# Environment: MORLO_DEB_MAINTAINER (the package's Maintainer field).
# Prints the path of the package last. Fails on any lintian error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# usage [STATUS]: the usage text, on standard error unless STATUS is 0.
usage() {
  local status=${1:-2}
  if ((status == 0)); then
    sed -n 's/^# \{0,1\}//;/^Usage:/,/^Prints/p' "$0"
  else
    sed -n 's/^# \{0,1\}//;/^Usage:/,/^Prints/p' "$0" >&2
  fi
  exit "$status"
}

build_step=1
build=""
output=""
while (($#)); do
  case "$1" in
    --no-build) build_step=0 ;;
    --output)
      (($# >= 2)) || { echo "package-deb.sh: --output needs a folder" >&2; usage; }
      output=$2
      shift
      ;;
    -h | --help) usage 0 ;;
    -*) echo "package-deb.sh: unknown option '$1'" >&2; usage ;;
    *)
      [[ -z "$build" ]] || { echo "package-deb.sh: one build folder only" >&2; usage; }
      build=$1
      ;;
  esac
  shift
done
[[ -n "$build" ]] || build=$root/build/release
case "$build" in /*) ;; *) build=$PWD/$build ;; esac

for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "package-deb.sh: $tool is missing; installing the 'package' group of scripts/install-deps.sh"
    bash "$root/scripts/install-deps.sh" package
    break
  fi
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  if ((!build_step)); then
    echo "package-deb.sh: $build is not a configured build folder" >&2
    exit 1
  fi
  (cd "$root" && cmake --preset release -B "$build" >/dev/null)
fi
if ((build_step)); then
  cmake --build "$build" --target MorloGenTLProducer MorloCore morlo-capture
fi

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
version=$(cache_value CMAKE_PROJECT_VERSION)
if ! [[ "$version" =~ ^[0-9]+(\.[0-9]+)*$ ]]; then
  echo "package-deb.sh: no project version in $build/CMakeCache.txt (found '$version')" >&2
  exit 1
fi
if [[ -n "$(cache_value MORLO_SANITIZER)" ]]; then
  echo "package-deb.sh: $build is a sanitizer build; package the release build" >&2
  exit 1
fi
build_type=$(cache_value CMAKE_BUILD_TYPE)
if [[ "$build_type" != Release ]]; then
  echo "package-deb.sh: note: $build is a '$build_type' build; the packages to hand out come" \
    "from the release build"
fi
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
case "$libdir" in
  "" | /*) echo "package-deb.sh: CMAKE_INSTALL_LIBDIR must be relative (is '$libdir')" >&2; exit 1 ;;
esac

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
package=morlo-gentl-producer
gentl_dir=/usr/lib/$multiarch/genicam
output=${output:-$build}
mkdir -p "$output"
output=$(cd "$output" && pwd)
deb=$output/${package}_${version}_${arch}.deb

umask 022
work=$(mktemp -d "${TMPDIR:-/tmp}/morlo-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/$package
mkdir -p "$stage/DEBIAN"

# The install rules put the producer folder under CMAKE_INSTALL_LIBDIR, which GNUInstallDirs
# chose for the prefix the build was configured with; the package puts it in the system's
# multiarch library folder.
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
if [[ "/usr/$libdir/genicam" != "$gentl_dir" ]]; then
  mkdir -p "$stage$(dirname "$gentl_dir")"
  mv "$stage/usr/$libdir/genicam" "$stage$gentl_dir"
  find "$stage/usr" -type d -empty -delete
fi
for file in "$gentl_dir/libMorloGenTLProducer.cti" "$gentl_dir/libMorloCore.so" /usr/bin/morlo-capture; do
  [[ -f "$stage$file" ]] || { echo "package-deb.sh: the installation has no $file" >&2; exit 1; }
done

# Stripped as Debian strips its packages' binaries (no symbols, no compiler notes).
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  "$stage$gentl_dir/libMorloGenTLProducer.cti" "$stage$gentl_dir/libMorloCore.so"
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/morlo-capture"

mkdir -p "$stage/etc/profile.d"
sed "s|^morlo_gentl_dir=.*|morlo_gentl_dir=$gentl_dir|" "$root/packaging/morlo-gentl.sh" \
  >"$stage/etc/profile.d/morlo-gentl.sh"
grep -qx "morlo_gentl_dir=$gentl_dir" "$stage/etc/profile.d/morlo-gentl.sh" ||
  { echo "package-deb.sh: packaging/morlo-gentl.sh has no morlo_gentl_dir= line" >&2; exit 1; }

doc=$stage/usr/share/doc/$package
mkdir -p "$doc" "$stage/usr/share/man/man1"
cp "$root/packaging/copyright" "$doc/copyright"
gzip -9n <"$root/packaging/morlo-capture.1" >"$stage/usr/share/man/man1/morlo-capture.1.gz"

maintainer=${MORLO_DEB_MAINTAINER:-Morlo GenTL producer maintainers <maintainers@morlo-gentl.example>}
# The changelog's date: the last commit's, so that a package of the same sources is the same.
date=$(git -C "$root" log -1 --format=%cD 2>/dev/null || true)
[[ -n "$date" ]] || date=$(date -R)
cat >"$work/changelog" <<EOF
$package ($version) unstable; urgency=medium

  * Morlo GenTL producer $version.

 -- $maintainer  $date
EOF
gzip -9n <"$work/changelog" >"$doc/changelog.gz"

chmod -R u=rwX,go=rX "$stage"
chmod 0755 "$stage/usr/bin/morlo-capture"
find "$stage" -type f -name '*.so' -exec chmod 0644 {} +
find "$stage" -type f -name '*.cti' -exec chmod 0644 {} +

# Depends from the binaries. libMorloCore.so is found beside the .cti through its $ORIGIN run path
# (dpkg-shlibdeps resolves it inside this package's tree, which has a DEBIAN folder) and, having no
# versioned soname, is taken as the package's own private library. dpkg-shlibdeps reads the kind
# of package from a debian/control of a source package.
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: %s\n' "$package" "$package" "$arch" \
  >"$work/debian/control"
# Its warning that such a name has no version is that very case, and not shown.
if ! (cd "$work" && dpkg-shlibdeps -O \
  "$stage$gentl_dir/libMorloGenTLProducer.cti" "$stage$gentl_dir/libMorloCore.so" \
  "$stage/usr/bin/morlo-capture" >"$work/shlibdeps.out" 2>"$work/shlibdeps.err"); then
  cat "$work/shlibdeps.err" >&2
  echo "package-deb.sh: dpkg-shlibdeps failed" >&2
  exit 1
fi
grep -v "can't extract name and version from library name 'libMorloCore.so'" \
  "$work/shlibdeps.err" >&2 || true
depends=$(sed -n 's/^shlibs:Depends=//p' "$work/shlibdeps.out")
[[ -n "$depends" ]] || { echo "package-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size=$(cd "$stage" && find . -path ./DEBIAN -prune -o -printf '%y %s\n' |
  awk '{ kib += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print kib }')

cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: science
Priority: optional
Description: GenICam GenTL producer for Morlo 3D cameras
 libMorloGenTLProducer.cti lets every GenICam GenTL consumer (machine-vision
 libraries and viewers, Aravis, Harvesters) use Morlo 3D cameras: each capture
 is delivered as a point cloud with a signal-to-noise value and a colour per
 point.
 .
 The producer is installed with the simulated camera library libMorloCore.so
 beside it, which shows one simulated camera; a real camera SDK's
 libMorloCore.so replaces it in the same folder. A login script adds the
 folder to GENICAM_GENTL64_PATH, and morlo-capture lists the cameras of every
 producer, shows their features and captures point clouds.
EOF
echo /etc/profile.d/morlo-gentl.sh >"$stage/DEBIAN/conffiles"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/conffiles" "$stage/DEBIAN/md5sums"

rm -f "$deb"
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null

# Errors fail the package; warnings and notes are shown.
echo "lintian $(basename "$deb"):"
if ! lintian --fail-on error "$deb"; then
  echo "package-deb.sh: lintian reports errors in $deb" >&2
  exit 1
fi
echo "$deb"
