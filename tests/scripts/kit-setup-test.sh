#!/usr/bin/env bash
# ./zqm setup run by a user without root and without sudo, with packages
# missing (a stand-in dpkg-query that knows of none): one line saying what to
# run as root, a non-zero exit, nothing started.
#   kit-setup-test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Only what the script needs on PATH, so that no sudo is found even where
# one is installed; dpkg-query knows no package, dpkg no foreign architecture.
mkdir "$work/bin"
for tool in bash dirname nproc id grep sed cat; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/dpkg"
for tool in apt-get sudo; do  # must never run
  printf '#!/bin/sh\necho "%s ran" >> "%s/ran"\n' "$tool" "$work" > "$work/bin/$tool"
done
rm "$work/bin/sudo"
chmod 755 "$work/bin/"*

# As root the check needs another user; otherwise this user is one.
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
status=0
"${as_user[@]}" env -i PATH="$work/bin" HOME="$work" "$work/bin/bash" "$root/zqm" setup \
  > "$work/out" 2>&1 || status=$?
echo "setup said: $(cat "$work/out")"
[ "$status" -ne 0 ] || fail "setup ended with status 0"
[ "$(grep -c . "$work/out")" -eq 1 ] || fail "not one line: $(cat "$work/out")"
grep -q "run ./zqm setup as root, or as root: dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends build-essential " \
  "$work/out" || fail "the line does not say what to run as root: $(cat "$work/out")"
grep -q "sudo: command not found" "$work/out" && fail "sudo was called"
[ ! -e "$work/ran" ] || fail "ran: $(cat "$work/ran")"

[ "$failures" -eq 0 ] && echo "kit-setup-test: every case passed"
exit $((failures > 0))
