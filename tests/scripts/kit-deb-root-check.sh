#!/usr/bin/env bash
# The Debian package installed for real: apt installs it, with what it
# depends on, into a fresh Debian 12 root made by debootstrap (from the
# mirror: some minutes and about 300 MB), and the programs run there as the
# user its postinst made: every --help, the agent answering the manager's
# ping, the patcher's demo run. Needs root; not part of the CTest suite.
#   kit-deb-root-check.sh BUILD_DIR [ROOT]
# ROOT: a debootstrap root to reuse (made there when missing, kept); without
# it a temporary one is made and removed.
set -uo pipefail
[ "$(id -u)" -eq 0 ] || { echo "kit-deb-root-check: needs root (debootstrap, chroot)" >&2; exit 2; }
build=$(realpath "$1")
KIT_SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-deb-root.XXXXXX")
root=${2:-$work/root}
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
mirror=${ZQM_DEBIAN_MIRROR:-http://deb.debian.org/debian}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") > "$work/cpack.out" 2>&1 ||
  { tail -n 5 "$work/cpack.out"; exit 1; }
deb=$(ls "$work"/pkg/*.deb | head -n 1)
if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== debootstrap bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" > "$work/debootstrap.out" 2>&1 ||
    { tail -n 5 "$work/debootstrap.out"; exit 1; }
fi
mkdir -p "$root/tmp/kit/tools/demo" "$root/tmp/kit/tests/scripts"
cp "$deb" "$root/tmp/kit/"
cp "$KIT_SOURCE/tools/demo/patch-package.sh" "$KIT_SOURCE/tools/demo/start-agent.sh" "$root/tmp/kit/tools/demo/"
cp "$KIT_SOURCE/tests/scripts/installed-kit.sh" "$root/tmp/kit/tests/scripts/"
cat > "$root/tmp/kit/check.sh" <<'CHECK'
set -u
apt-get update -q > /dev/null &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends zip /tmp/kit/*.deb ||
  { echo "FAIL: apt-get install"; exit 1; }
getent passwd zqm > /dev/null || { echo "FAIL: the postinst made no user zqm"; exit 1; }
work=$(mktemp -d /tmp/kit/run.XXXXXX)
chown zqm:zqm "$work"
runuser -u zqm -- bash -c 'failures=0
  fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
  KIT_SOURCE=/tmp/kit
  . /tmp/kit/tests/scripts/installed-kit.sh
  check_installed /usr /usr/bin "$1"
  exit $((failures > 0))' check "$work"
status=$?
[ "$status" -eq 0 ] && echo "kit-deb-root-check: every case passed"
exit "$status"
CHECK
status=0
unshare --mount --fork sh -c "mount -t proc proc '$root/proc' && mount -t tmpfs tmpfs '$root/dev/shm' &&
  chroot '$root' bash /tmp/kit/check.sh" || status=$?
rm -rf "$root/tmp/kit"
exit "$status"
