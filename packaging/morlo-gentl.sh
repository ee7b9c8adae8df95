# Lets every GenTL consumer started from a login shell find the Morlo GenTL producer: adds the
# producer's folder to GENICAM_GENTL64_PATH, once. Folders already listed stay as they are, in
# their order; a list that already holds the folder (with or without a trailing slash) is left
# alone. Sourced by sh and bash at login (/etc/profile), so plain POSIX sh.
#
# scripts/package-deb.sh writes the system's library folder into the next line.
morlo_gentl_dir=/usr/lib/x86_64-linux-gnu/genicam
case ":${GENICAM_GENTL64_PATH-}:" in
  *":$morlo_gentl_dir:"* | *":$morlo_gentl_dir/:"*) ;;
  *) GENICAM_GENTL64_PATH="${GENICAM_GENTL64_PATH:+$GENICAM_GENTL64_PATH:}$morlo_gentl_dir" ;;
esac
export GENICAM_GENTL64_PATH
unset morlo_gentl_dir
