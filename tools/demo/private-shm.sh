# shellcheck shell=bash
# Sourced by tools/demo/demo.sh and the script tests, first thing:
#   private_shm SCRIPT ARGS...
# runs the bash script SCRIPT again in a mount namespace of its own with a
# private /dev/shm, where the kit's named objects live (console channels, the
# machine-wide update-run mutex): another run on this machine then cannot
# disturb this one, nor this one it. Returns (and the script goes on, on
# the shared /dev/shm) where no mount namespace is allowed.
private_shm() {
  [ -z "${ZQM_PRIVATE_SHM:-}" ] || return 0
  local how
  for how in "unshare --mount" "unshare --mount --map-root-user"; do
    if $how true 2>/dev/null; then
      exec $how env ZQM_PRIVATE_SHM=1 bash -c \
        'mount -t tmpfs -o size=64m tmpfs /dev/shm 2>/dev/null ||
           echo "no private /dev/shm (mount refused); using the shared one" >&2
         exec bash "$@"' private-shm "$@"
    fi
  done
  echo "no private /dev/shm (unshare refused); using the shared one" >&2
}
