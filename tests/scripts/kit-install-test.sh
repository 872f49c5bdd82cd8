#!/usr/bin/env bash
# cmake --install of BUILD_DIR into a temporary prefix: the layout, the
# units naming the prefix, and the installed programs run from there (every
# --help, the agent answering the manager's ping, the patcher's demo run).
#   kit-install-test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
KIT_SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
. "$KIT_SOURCE/tools/demo/private-shm.sh"
private_shm "$0" "$@"
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$KIT_SOURCE/tests/scripts/installed-kit.sh"

prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" > "$work/install.out" 2>&1; then
  mkdir "$work/run"
  check_installed "$prefix" "$prefix/bin" "$work/run"
else
  fail "cmake --install: $(tail -n 5 "$work/install.out")"
fi

[ "$failures" -eq 0 ] && echo "kit-install-test: every case passed"
exit $((failures > 0))
