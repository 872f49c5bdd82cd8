#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine, in the tree's own Wine
# prefix; CTest uses it as CMAKE_CROSSCOMPILING_EMULATOR.
#   wine-run.sh PREFIX TEMPLATE PROGRAM [ARGS...]   run PROGRAM
#   wine-run.sh PREFIX TEMPLATE --keeper-start KEEPER.exe
#   wine-run.sh PREFIX TEMPLATE --keeper-stop
# PREFIX is made on first use as a copy of TEMPLATE (a prefix made once with
# wineboot: 3-6 s; a copy: 0.3 s). A Wine session, and every service running
# in it, ends when its last Windows process exits: the keeper is a Windows
# program that the test session starts first and ends last, so the session
# stays up (and warm) for every test between.
set -euo pipefail
prefix=$1 template=$2
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs while a prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Korean Windows: the ANSI code page is 949 under this locale.
if locale -a 2>/dev/null | grep -qix 'ko_KR.utf8'; then
  export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
fi

make_prefix() {
  mkdir -p "$(dirname "$template")"
  (
    flock 9
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template.tmp"
      WINEPREFIX=$template.tmp wineboot --init >/dev/null 2>&1
      WINEPREFIX=$template.tmp wineserver -w
      mv "$template.tmp" "$template"
    fi
  ) 9>"$template.lock"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      rm -rf "$prefix.tmp"
      cp -a "$template" "$prefix.tmp"
      mv "$prefix.tmp" "$prefix"
    fi
  ) 9>"$prefix.lock"
}
[ -f "$prefix/system.reg" ] || make_prefix

case "${1:-}" in
  --keeper-start)
    # Detached, so that CTest does not wait for it; the loop below returns
    # once the session is up.
    setsid wine "$2" </dev/null >/dev/null 2>&1 &
    echo $! > "$prefix.keeper"
    for _ in $(seq 1 300); do
      wine cmd /c exit 0 </dev/null >/dev/null 2>&1 && exit 0
      sleep 0.1
    done
    echo "wine-run: the Wine session in $prefix did not come up" >&2
    exit 1
    ;;
  --keeper-stop)
    # Ends the whole session of the prefix: the keeper, and whatever a test
    # left running.
    wineserver -k 2>/dev/null || true
    rm -f "$prefix.keeper"
    exit 0
    ;;
esac
exec wine "$@"
