#!/usr/bin/env bash
# The Debian package of BUILD_DIR (cpack -G DEB): its declared dependencies,
# its files unpacked into a fresh root (dpkg -x), the units naming /usr/bin,
# and the programs run from that root (every --help, the agent answering the
# manager's ping, the patcher's demo run); systemd-analyze verify on the
# units where it is installed.
#   kit-package-test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
KIT_SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
. "$KIT_SOURCE/tools/demo/private-shm.sh"
private_shm "$0" "$@"
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$KIT_SOURCE/tests/scripts/installed-kit.sh"

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    > "$work/cpack.out" 2>&1; then
  fail "cpack -G DEB: $(tail -n 5 "$work/cpack.out")"
  exit 1
fi
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { fail "cpack wrote no .deb: $(tail -n 5 "$work/cpack.out")"; exit 1; }
echo "package: ${deb##*/} ($(du -k "$deb" | cut -f1) KiB)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libc6 libstdc++6 libqt6widgets6 libminizip1 libgmp10 libodbc2 libsqliteodbc; do
  grep -q "\b$need\b" <<< "$depends" || fail "Depends lacks $need"
done
dpkg-deb -I "$deb" postinst > /dev/null 2>&1 || fail "the package has no postinst"

root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
mkdir "$work/run"
check_installed "$root/usr" /usr/bin "$work/run"

if command -v systemd-analyze > /dev/null 2>&1; then
  # verify wants the programs at the paths the units name: copies naming
  # them in the unpacked root.
  mkdir "$work/units"
  for unit in zqm-agent.service zqm-boot.service; do
    sed "s|=/usr/bin/|=$root/usr/bin/|" "$root/usr/lib/systemd/system/$unit" > "$work/units/$unit"
  done
  systemd-analyze verify "$work/units/zqm-agent.service" "$work/units/zqm-boot.service" \
    > "$work/verify.out" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.out")"
  [ ! -s "$work/verify.out" ] || fail "systemd-analyze verify warns: $(cat "$work/verify.out")"
fi

[ "$failures" -eq 0 ] && echo "kit-package-test: every case passed"
exit $((failures > 0))
