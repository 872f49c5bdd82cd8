#!/usr/bin/env bash
# ./zqm demo's script (tools/demo/demo.sh) against BUILD_DIR: the whole run
# passes and, with --clean, leaves nothing behind; a step that fails (a
# manager that cannot reach the agent) is named, ends the demo with status
# 1, and still stops the agent and removes the scratch folder.
#   kit-demo-test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Processes still working in a folder under $1.
working_in() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/cwd" 2>/dev/null)" in "$1"/*) echo "${p#/proc/}" ;; esac
  done
}

mkdir "$work/pass"
status=0
TMPDIR=$work/pass "$root/tools/demo/demo.sh" --clean "$build" > "$work/pass.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the demo ended with status $status: $(tail -n 20 "$work/pass.out")"
grep -q '^== summary: every step worked' "$work/pass.out" || fail "no summary"
grep -q 'zq_game received: hello' "$work/pass.out" || fail "no console answer shown"
grep -q '^update run finished: 2 files' "$work/pass.out" || fail "no update run shown"
grep -q '^<result = patch success all>' "$work/pass.out" || fail "no patch result shown"
grep -q '^1002|900$' "$work/pass.out" || fail "the data script's rows are not shown"
[ -z "$(ls -A "$work/pass")" ] || fail "--clean left: $(ls -A "$work/pass")"

# A build folder whose zqm-manager fails: the first step that uses it fails.
fake=$work/fake-build
mkdir -p "$fake/agent" "$fake/tools" "$fake/patcher"
ln -s "$build/agent/ZQM_Agent" "$fake/agent/ZQM_Agent"
ln -s "$build/patcher/ZQMServer_Patch" "$fake/patcher/ZQMServer_Patch"
for tool in zqm-sc zqm-console zqm-dblist; do ln -s "$build/tools/$tool" "$fake/tools/$tool"; done
printf '#!/bin/sh\necho "zqm-manager: cannot connect (stand-in)" >&2\nexit 1\n' > "$fake/tools/zqm-manager"
chmod +x "$fake/tools/zqm-manager"
mkdir "$work/broken"
status=0
TMPDIR=$work/broken "$root/tools/demo/demo.sh" --clean "$fake" > "$work/broken.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a failed step: status $status, not 1"
grep -q "^demo: step 'list the game servers (zqm-manager status)' failed" "$work/broken.out" ||
  fail "the failed step is not named: $(tail -n 5 "$work/broken.out")"
! grep -q '^== summary' "$work/broken.out" || fail "a summary after a failed step"
[ -z "$(ls -A "$work/broken")" ] || fail "--clean left after a failure: $(ls -A "$work/broken")"
left=$(working_in "$work")
[ -z "$left" ] || fail "processes left working under $work: $left"

[ "$failures" -eq 0 ] && echo "kit-demo-test: every case passed"
exit $((failures > 0))
