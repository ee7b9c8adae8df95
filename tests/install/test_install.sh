#!/usr/bin/env bash
# The installed layouts, checked without touching the system: everything is installed into and
# run from temporary folders, and consumers find the producer through GENICAM_GENTL64_PATH set
# only as the login script sets it.
#
#   test_install.sh profile SOURCE_DIR
#       the login script packaging/morlo-gentl.sh, sourced twice by sh and by bash in a clean
#       environment, from a table of starting values of GENICAM_GENTL64_PATH
#   test_install.sh prefix SOURCE_DIR BUILD_DIR LIBDIR ARAVIS_BIN ASAN_RUNTIME
#       `cmake --install BUILD_DIR` into a temporary prefix: the files, their run paths, and
#       morlo-capture and Aravis' arv-tool (when ARAVIS_BIN holds it) finding the camera
#   test_install.sh deb SOURCE_DIR BUILD_DIR VERSION ARAVIS_BIN ASAN_RUNTIME SANITIZER
#       the Debian package: the file MORLO_DEB names, else the package scripts/package-deb.sh
#       makes of BUILD_DIR (not of a sanitizer build: then the test skips); its control fields,
#       its files, and the same consumers run from the package extracted into a temporary root
#
# Exit status: 0 when every check passes, 1 when one fails, 77 when skipped.
#
# shellcheck disable=SC2016 # the single-quoted scripts and '$ORIGIN' are meant literally
set -euo pipefail

mode=${1:?mode}
source_dir=${2:?source folder}
shift 2

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# check DESCRIPTION COMMAND...: the command's success is the check's.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morlo-install-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

profile_script=$source_dir/packaging/morlo-gentl.sh
shipped_dir=$(sed -n 's/^morlo_gentl_dir=//p' "$profile_script")
camera_serial=20077B66
aravis_camera="Morlo-Morlo-Morlo M70-$camera_serial (Custom)"

# The clean environment of every consumer run: nothing of the caller's but the sanitizer options
# and the tests' folder for the cameras' user sets; no simulator variables, so the simulated
# camera is the default one a user sees.
clean_env=(env -i "PATH=/usr/bin:/bin" "HOME=$tmp" "LANG=C")
for name in XDG_CONFIG_HOME ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [[ -z "${!name+set}" ]] || clean_env+=("$name=${!name}")
done

# profile_result SHELL [VALUE]: GENICAM_GENTL64_PATH as a child process of SHELL sees it after
# the login script was sourced twice, starting from VALUE (unset without one), under set -eu. The
# script's own variable must not be left behind.
profile_result() {
  local shell=$1
  shift
  local start=()
  (($#)) && start=("GENICAM_GENTL64_PATH=$1")
  "${clean_env[@]}" "${start[@]}" "$shell" -c 'set -eu
    . "$1"; . "$1"
    if [ -n "${morlo_gentl_dir+set}" ]; then echo "morlo_gentl_dir left set"; exit 3; fi
    exec sh -c '\''printf "%s" "${GENICAM_GENTL64_PATH-(unset)}"'\' sh "$profile_script"
}

test_profile() {
  local f=$shipped_dir
  check "the login script names a folder ($f)" test -n "$f"
  # Starting value (or "(unset)") and the list expected after sourcing the script twice.
  local -a table=(
    "(unset)" "$f"
    "" "$f"
    "$f" "$f"
    "$f/" "$f/"
    "/opt/a:/opt/b" "/opt/a:/opt/b:$f"
    "/opt/a:$f:/opt/b" "/opt/a:$f:/opt/b"
    "$f:/opt/a" "$f:/opt/a"
    "/opt/a:$f" "/opt/a:$f"
    "/opt/my producers:/opt/[ab]*" "/opt/my producers:/opt/[ab]*:$f"
    "$f-old" "$f-old:$f"
    "$f/old:/opt/a" "$f/old:/opt/a:$f"
    "${f%/genicam}" "${f%/genicam}:$f"
  )
  local shell i start expected got
  for shell in sh bash; do
    for ((i = 0; i < ${#table[@]}; i += 2)); do
      start=${table[i]}
      expected=${table[i + 1]}
      if [[ "$start" == "(unset)" ]]; then
        got=$(profile_result "$shell" 2>&1) || got="exit $?: $got"
      else
        got=$(profile_result "$shell" "$start" 2>&1) || got="exit $?: $got"
      fi
      if [[ "$got" == "$expected" ]]; then
        pass "$shell, from '$start': '$got'"
      else
        fail "$shell, from '$start': got '$got', expected '$expected'"
      fi
    done
  done
}

# login_script FOLDER SCRIPT: a copy of the login SCRIPT that adds FOLDER instead of the one it
# names, written into the temporary folder; prints its path.
login_script() {
  local folder=$1 script=$2 copy
  copy=$(mktemp "$tmp/profile.XXXXXX")
  sed "s|^morlo_gentl_dir=.*|morlo_gentl_dir=$folder|" "$script" >"$copy"
  grep -qx "morlo_gentl_dir=$folder" "$copy" || { echo "no morlo_gentl_dir= line in $script" >&2; return 1; }
  echo "$copy"
}

# consumers WHAT FOLDER CAPTURE SCRIPT ARAVIS_BIN ASAN_RUNTIME: with only SCRIPT sourced,
# morlo-capture (CAPTURE) lists the producer of FOLDER with the simulated camera, and so does
# Aravis' arv-tool when ARAVIS_BIN holds it.
consumers() {
  local what=$1 folder=$2 capture=$3 script=$4 aravis_bin=$5 asan_runtime=$6 out rc
  rc=0
  out=$("${clean_env[@]}" sh -c '. "$1"; shift; exec "$@"' sh "$script" "$capture" list 2>&1) || rc=$?
  if ((rc == 0)) &&
    grep -qx "Producer $folder/libMorloGenTLProducer.cti" <<<"$out" &&
    grep -qx " *Serial number: *$camera_serial" <<<"$out" &&
    [[ "$(tail -n 1 <<<"$out")" == "1 producer(s), 1 device(s)" ]]; then
    pass "$what: morlo-capture list finds the camera $camera_serial through $folder"
  else
    fail "$what: morlo-capture list (exit $rc):"$'\n'"$out"
  fi

  if [[ -z "$aravis_bin" || ! -x "$aravis_bin/arv-tool-0.10" ]]; then
    echo "note: $what: Aravis' arv-tool-0.10 not run (not built, or not usable in this build)"
    return 0
  fi
  # Aravis is not instrumented: in the ASan build it loads the instrumented .cti with the
  # sanitizer runtime preloaded.
  local -a preload=()
  [[ -z "$asan_runtime" ]] ||
    preload=("LD_PRELOAD=$asan_runtime" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  rc=0
  out=$("${clean_env[@]}" "${preload[@]}" sh -c '. "$1"; shift; exec "$@"' sh "$script" \
    "$aravis_bin/arv-tool-0.10" 2>&1) || rc=$?
  if ((rc == 0)) && grep -qxF "$aravis_camera" <<<"$out"; then
    pass "$what: arv-tool-0.10 lists '$aravis_camera'"
  else
    fail "$what: arv-tool-0.10 (exit $rc):"$'\n'"$out"
  fi
}

# run_paths_ok FILE...: no run path of an installed binary leads into the build or source tree,
# and the producer's is $ORIGIN alone (it finds libMorloCore.so beside itself).
run_paths_ok() {
  local file paths ok=0
  for file in "$@"; do
    paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    case "$file" in
      *.cti) [[ "$paths" == '$ORIGIN' ]] || { echo "$file: run path '$paths'"; ok=1; } ;;
      *) [[ -z "$paths" || "$paths" == '$ORIGIN' ]] || { echo "$file: run path '$paths'"; ok=1; } ;;
    esac
  done
  return "$ok"
}

# files_are ROOT EXPECTED...: the regular files under ROOT are exactly EXPECTED (relative paths).
files_are() {
  local root=$1
  shift
  local got expected
  got=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [[ "$got" == "$expected" ]] || { echo "files under $root:"$'\n'"$got"; return 1; }
}

test_prefix() {
  local build=$1 libdir=$2 aravis_bin=$3 asan_runtime=$4
  local prefix=$tmp/prefix folder
  folder=$prefix/$libdir/genicam
  if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    fail "cmake --install $build --prefix $prefix"
    return
  fi
  check "cmake --install gives the producer and libMorloCore.so in $libdir/genicam, morlo-capture in bin" \
    files_are "$prefix" "$libdir/genicam/libMorloGenTLProducer.cti" "$libdir/genicam/libMorloCore.so" \
    bin/morlo-capture
  check "no installed run path leads into the build tree" \
    run_paths_ok "$folder/libMorloGenTLProducer.cti" "$folder/libMorloCore.so" "$prefix/bin/morlo-capture"
  local script
  script=$(login_script "$folder" "$profile_script") || { fail "login script for $folder"; return; }
  consumers "cmake --install prefix" "$folder" "$prefix/bin/morlo-capture" "$script" \
    "$aravis_bin" "$asan_runtime"
}

# field_is DEB FIELD VALUE
field_is() {
  local got
  got=$(dpkg-deb -f "$1" "$2")
  [[ "$got" == "$3" ]] || { echo "$2: '$got', expected '$3'"; return 1; }
}

# field_matches DEB FIELD REGEX
field_matches() {
  local got
  got=$(dpkg-deb -f "$1" "$2")
  [[ "$got" =~ $3 ]] || { echo "$2: '$got' does not match '$3'"; return 1; }
}

same() { [[ "$1" == "$2" ]] || { echo "'$1' is not '$2'"; return 1; }; }

identity_ok() {
  field_is "$1" Package morlo-gentl-producer && field_is "$1" Version "$2" &&
    field_is "$1" Architecture "$3"
}

fields_ok() {
  field_matches "$1" Maintainer '^[^<]+ <[^@>]+@[^>]+>$' && field_matches "$1" Section '^[a-z]+$' &&
    field_is "$1" Priority optional && field_matches "$1" Installed-Size '^[1-9][0-9]*$' &&
    field_matches "$1" Description $'^[^\n]+\n .+'
}

# depends_on DEB PACKAGE...: Depends names each PACKAGE with a lowest version.
depends_on() {
  local deb=$1 depends package ok=0
  shift
  depends=", $(dpkg-deb -f "$deb" Depends),"
  for package in "$@"; do
    [[ "$depends" == *", $package (>= "*"),"* ]] || { echo "Depends lacks $package: $depends"; ok=1; }
  done
  return "$ok"
}

# modes_ok DEB: every entry owned by root, shared objects 0644, programs 0755, the rest 0644.
modes_ok() {
  local ok=0 mode owner path
  while read -r mode owner _ _ _ path; do
    path=${path#./}
    [[ "$owner" == root/root ]] || { echo "$path: owner $owner"; ok=1; }
    case "$mode" in d*) continue ;; esac
    case "$path" in
      usr/bin/*) [[ "$mode" == -rwxr-xr-x ]] ;;
      *) [[ "$mode" == -rw-r--r-- ]] ;;
    esac || { echo "$path: mode $mode"; ok=1; }
  done < <(dpkg-deb -c "$1")
  return "$ok"
}

stripped() {
  local file ok=0
  for file in "$@"; do
    if readelf -S "$file" | grep -q '\.symtab'; then echo "$file has a symbol table"; ok=1; fi
  done
  return "$ok"
}

test_deb() {
  local build=$1 version=$2 aravis_bin=$3 asan_runtime=$4 sanitizer=$5
  local arch multiarch deb
  arch=$(dpkg-architecture -qDEB_HOST_ARCH)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  if [[ -n "${MORLO_DEB:-}" ]]; then
    deb=$MORLO_DEB
    [[ -f "$deb" ]] || { fail "MORLO_DEB=$deb is no file"; return; }
    check "lintian reports no error on $deb" lintian --fail-on error "$deb"
  elif [[ -n "$sanitizer" ]]; then
    echo "skipped: the $sanitizer sanitizer build is not packaged (set MORLO_DEB to check a package)"
    exit 77
  else
    local out=$tmp/deb out_lines
    if ! out_lines=$(bash "$source_dir/scripts/package-deb.sh" --no-build --output "$out" "$build" 2>&1); then
      fail "scripts/package-deb.sh --no-build $build:"$'\n'"$out_lines"
      return
    fi
    echo "$out_lines"
    deb=$out/morlo-gentl-producer_${version}_$arch.deb
    check "scripts/package-deb.sh builds $(basename "$deb") (lintian: no error) and prints its path" \
      same "$(tail -n 1 <<<"$out_lines")" "$deb"
    [[ -f "$deb" ]] || return 0
  fi

  dpkg-deb -I "$deb" control
  check "Package, Version, Architecture: morlo-gentl-producer $version $arch" \
    identity_ok "$deb" "$version" "$arch"
  check "Maintainer, Section, Priority, Installed-Size and a Description with a long text" \
    fields_ok "$deb"
  # The libraries the three binaries link, as dpkg-shlibdeps names their packages.
  check "Depends comes from the binaries" depends_on "$deb" libc6 libstdc++6 libgcc-s1 \
    libpng16-16 libaravis-0.8-0 libglib2.0-0
  check "the login script is a conffile" test "$(dpkg-deb -I "$deb" conffiles)" == /etc/profile.d/morlo-gentl.sh
  check "owned by root, programs 0755, every other file 0644" modes_ok "$deb"

  local root=$tmp/root folder=/usr/lib/$multiarch/genicam
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$tmp/control"
  check "the package holds the producer and libMorloCore.so in $folder, morlo-capture, the login script and the docs" \
    files_are "$root" "${folder#/}/libMorloGenTLProducer.cti" "${folder#/}/libMorloCore.so" \
    usr/bin/morlo-capture etc/profile.d/morlo-gentl.sh usr/share/doc/morlo-gentl-producer/copyright \
    usr/share/doc/morlo-gentl-producer/changelog.gz usr/share/man/man1/morlo-capture.1.gz
  check "md5sums matches the files" sh -c 'cd "$1" && md5sum --quiet -c "$2"' sh "$root" "$tmp/control/md5sums"
  check "the changelog's entry is version $version" \
    sh -c 'gzip -dc "$1" | head -n 1 | grep -qF "morlo-gentl-producer ($2) "' sh \
    "$root/usr/share/doc/morlo-gentl-producer/changelog.gz" "$version"
  check "binaries stripped" stripped "$root$folder/libMorloGenTLProducer.cti" "$root$folder/libMorloCore.so" \
    "$root/usr/bin/morlo-capture"
  check "no packaged run path leads into the build tree" \
    run_paths_ok "$root$folder/libMorloGenTLProducer.cti" "$root$folder/libMorloCore.so" "$root/usr/bin/morlo-capture"
  local packaged=$root/etc/profile.d/morlo-gentl.sh script
  check "the packaged login script adds $folder, where the producer is" grep -qx "morlo_gentl_dir=$folder" "$packaged"
  # The same script, pointed at the extracted tree.
  script=$(login_script "$root$folder" "$packaged") || { fail "login script for $root$folder"; return; }
  consumers "package" "$root$folder" "$root/usr/bin/morlo-capture" "$script" "$aravis_bin" "$asan_runtime"
}

case "$mode" in
  profile) test_profile ;;
  prefix) test_prefix "$@" ;;
  deb) test_deb "$@" ;;
  *) echo "test_install.sh: unknown mode '$mode'" >&2; exit 2 ;;
esac
finish
