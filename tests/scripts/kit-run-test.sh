#!/usr/bin/env bash
# The main job (tools/run-kit.sh) as a person runs it, against the built
# programs of BUILD_DIR: SIGTERM and SIGHUP stop it with nothing left behind
# (no scratch folder, no agent, no game server it started); a busy port
# shows the agent's reason and no banner.
#   kit-run-test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/demo/private-shm.sh"
private_shm "$0" "$@"
work=$(mktemp -d "${TMPDIR:-/tmp}/zqm-kit-run-test.XXXXXX")
sc=$build/tools/zqm-sc
manager=$build/tools/zqm-manager
failures=0
runs=()

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
gone() { # PID: no such process, or only its zombie
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ "$state" = Z ]
}
wait_gone() { # PID SECONDS
  local i
  for ((i = 0; i < $2 * 10; i++)); do gone "$1" && return 0; sleep 0.1; done
  return 1
}
finish() {
  local pid
  for pid in "${runs[@]}"; do gone "$pid" || kill -TERM "$pid" 2>/dev/null; done
  for pid in "${runs[@]}"; do wait_gone "$pid" 30 || kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT

# start_run NAME: a run on any free port, its scratch folders under
# $work/NAME; sets run_pid, run_port and run_scratch once the banner shows.
start_run() {
  mkdir -p "$work/$1"
  TMPDIR=$work/$1 "$root/tools/run-kit.sh" --port 0 "$build" > "$work/$1.out" 2>&1 &
  run_pid=$!
  runs+=("$run_pid")
  run_port=""
  local i
  for ((i = 0; i < 300; i++)); do
    run_port=$(grep -o -m1 '127\.0\.0\.1:[0-9][0-9]*' "$work/$1.out" | cut -d: -f2)
    [ -n "$run_port" ] && break
    gone "$run_pid" && break
    sleep 0.1
  done
  run_scratch=$(ls -d "$work/$1"/zqm-run.* 2>/dev/null)
  [ -n "$run_port" ] && [ -n "$run_scratch" ]
}

# The agent of a run: the ZQM_Agent process working in its server folder.
agent_of() { # SCRATCH
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$1/server" ] &&
      [ "$(readlink "$p/exe" 2>/dev/null)" = "$build/agent/ZQM_Agent" ] && echo "${p#/proc/}"
  done
}

stop_test() { # SIGNAL
  local name=stop-$1
  start_run "$name" || { fail "$1: the run did not start: $(cat "$work/$name.out")"; return; }
  local agent game
  agent=$(agent_of "$run_scratch")
  [ -n "$agent" ] || fail "$1: no agent found working in $run_scratch/server"
  "$manager" --port "$run_port" add-server zq_game >/dev/null &&
    "$manager" --port "$run_port" start zq_game >/dev/null ||
    fail "$1: zq_game did not start"
  game=$(ZQM_SCM_ROOT=$run_scratch/scm "$sc" query zq_game | awk '$1=="PID" {print $3}')
  [ -n "$game" ] && [ "$game" != 0 ] || fail "$1: no process for zq_game"
  kill "-$1" "$run_pid"
  wait_gone "$run_pid" 60 || fail "$1: the run did not end"
  [ -z "$(ls -A "$work/$name")" ] || fail "$1: left behind: $(ls -A "$work/$name")"
  local pid
  for pid in $agent $game; do
    [ "$pid" = 0 ] || wait_gone "$pid" 10 && continue
    fail "$1: process $pid (the agent $agent or zq_game $game) still runs"
    kill -KILL "$pid" 2>/dev/null
  done
}

stop_test TERM
stop_test HUP

# A busy port: the first run holds it, the second shows only the reason.
if start_run holder; then
  mkdir -p "$work/busy"
  status=0
  TMPDIR=$work/busy timeout 60 "$root/tools/run-kit.sh" --port "$run_port" "$build" \
    > "$work/busy.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "busy port: the run ended with status 0"
  grep -q "cannot listen on 127.0.0.1:$run_port" "$work/busy.out" ||
    fail "busy port: no bind error in: $(cat "$work/busy.out")"
  ! grep -q "runs in the foreground" "$work/busy.out" || fail "busy port: the banner showed"
  [ -z "$(ls -A "$work/busy")" ] || fail "busy port: left behind: $(ls -A "$work/busy")"
else
  fail "busy port: the first run did not start: $(cat "$work/holder.out")"
fi

# A port that is no number is a usage error.
status=0
"$root/tools/run-kit.sh" --port x "$build" > "$work/usage.out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--port x: status $status, not 2"

[ "$failures" -eq 0 ] && echo "kit-run-test: every case passed"
exit $((failures > 0))
