#!/usr/bin/env bash
# The kit's main job: ZQM_Agent in the foreground on its embedded defaults,
# in a scratch copy of examples/server with a scratch service database and a
# stand-in for each game server (a program that serves its console channel),
# its log following on the terminal.
#   tools/run-kit.sh [--port N] [BUILD_DIR]      (./zqm run builds first)
# --port N listens on port N (default 40900; 0: any free port). Ctrl-C,
# SIGTERM or SIGHUP stop the agent in order, stop every game server of the
# scratch service database and remove the scratch folder. Exit status: the
# agent's (0 after an orderly stop, 1 when it could not start, with its
# reason), 2 on a usage error.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD

port=""
build=build
while [ "$#" -gt 0 ]; do
  case "$1" in
    --help|-h) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --port)
      [ "$#" -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] && [ "$2" -le 65535 ] ||
        { echo "zqm run: --port needs a port number (0 to 65535) (try --help)" >&2; exit 2; }
      port=$2
      shift ;;
    -*) echo "zqm run: unknown option '$1' (try --help)" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
bin=$(realpath "$build")
for program in agent/ZQM_Agent tools/zqm-console tools/zqm-sc tools/zqm-manager; do
  [ -x "$bin/$program" ] || { echo "zqm run: $bin/$program is not built (run ./zqm run)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqm-run.XXXXXX")
export ZQM_SCM_ROOT="$scratch/scm"
agent_pid=""
tail_pid=""

# PID runs (a zombie that nobody reaps does not count).
running() { [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# Every game server of the scratch service database, the agent, the log's
# tail, the folder: on a normal end, on a stop signal and on an error alike.
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill -TERM "$agent_pid" 2>/dev/null
    wait "$agent_pid" 2>/dev/null
  fi
  local service pids=() pid
  for service in $("$bin/tools/zqm-sc" list 2>/dev/null | awk 'NR>1 && $2!="STOPPED" {print $1}'); do
    pid=$("$bin/tools/zqm-sc" query "$service" 2>/dev/null | awk '$1=="PID" {print $3}')
    "$bin/tools/zqm-sc" stop "$service" >/dev/null 2>&1
    [ -n "$pid" ] && [ "$pid" != 0 ] && pids+=("$pid")
  done
  # The game servers end on SIGTERM; their logs are in the folder removed below.
  for _ in $(seq 1 50); do
    local alive=0
    for pid in "${pids[@]}"; do running "$pid" && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null && wait "$tail_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# A stop signal before the agent runs ends the run at once; while it runs,
# the agent is asked to stop in order and the wait below sees it end.
on_stop() {
  if [ -n "$agent_pid" ]; then kill -TERM "$agent_pid" 2>/dev/null; else exit 1; fi
}
trap on_stop INT TERM HUP

cp -r "$ROOT/examples/server/." "$scratch/server"
mkdir -p "$scratch/server/bin" "$scratch/server/Log"
for name in zq_session zq_login zq_userLog zq_game zq_dbAgent zq_gameLog zq_gamewar; do
  printf '#!/bin/sh\nexec "%s" serve %s\n' "$bin/tools/zqm-console" "$name" > "$scratch/server/bin/$name.exe"
  chmod +x "$scratch/server/bin/$name.exe"
done
if [ -n "$port" ]; then
  printf '[Agent]\nPort=%s\n' "$port" > "$scratch/server/Config/ZQM_Agent.ini"
fi
log="$scratch/server/Log/ZQM_Agent.log"

# The agent starts in the background, so that the banner waits for it to
# listen; a start that fails shows only the agent's reason.
# shellcheck source=tools/demo/start-agent.sh
. "$ROOT/tools/demo/start-agent.sh"
if ! start_agent "$scratch/server" "$bin/agent/ZQM_Agent" "$scratch/agent.out"; then
  rc=1
  kill -0 "$agent_pid" 2>/dev/null || wait "$agent_pid" || rc=$?
  cat "$scratch/agent.out" >&2
  exit "$rc"
fi
listening=$(grep -m1 '^ZQM_Agent: listening on ' "$scratch/agent.out")
address=$(sed 's/^ZQM_Agent: listening on \([^ ]*\) .*/\1/' <<< "$listening")
manager="$bin/tools/zqm-manager"
[ "${address##*:}" = 40900 ] || manager="$manager --port ${address##*:}"
cat <<TXT

The Tavrin agent service ZQM_Agent runs in the foreground on its defaults
($address, loopback peers only), in the scratch server folder
  $scratch/server
with its own service database (ZQM_SCM_ROOT=$ZQM_SCM_ROOT). Its log follows.
Try in another terminal (export ZQM_SCM_ROOT=$ZQM_SCM_ROOT to use zqm-sc there too):
  $manager status
  $manager add-server zq_game
  $manager start zq_game
  $manager console zq_game hello
  $manager watch
  $manager stop zq_game
  $manager remove zq_game
Ctrl-C stops the agent in order; the game servers are stopped and the scratch
folder is removed.

TXT
tail -n +1 -F "$log" 2>/dev/null &
tail_pid=$!

rc=0
wait "$agent_pid" || rc=$?
# A signal ends the wait early; wait again for the agent's orderly stop.
while [ "$rc" -gt 128 ] && kill -0 "$agent_pid" 2>/dev/null; do
  rc=0
  wait "$agent_pid" || rc=$?
done
agent_pid=""
sleep 0.2  # the log's last lines reach the terminal
exit "$rc"
