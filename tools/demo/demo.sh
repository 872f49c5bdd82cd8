#!/usr/bin/env bash
# The whole kit end to end, without questions, on the embedded defaults: a
# scratch server folder from examples/server, the seven example game servers
# (stand-ins that serve their console channels) registered with a scratch
# local service manager, ZQM_Agent on a free port, a game server listed,
# started and sent a console command with zqm-manager, an update run from a
# manager share into the server folder, a demo patch package (files, and SQL
# into the embedded SQLite database) applied with the headless patcher, then
# everything stopped in order and a summary with where each log is.
#   tools/demo/demo.sh [--clean] [BUILD_DIR]     (./zqm demo builds first)
# --clean removes the scratch folder at the end (its logs with it); without
# it the folder stays for a look. Exit status: 0 when every step worked; 1
# with "demo: step '...' failed" naming the step otherwise; 2 on a usage error.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
ROOT=$PWD

clean=0
build=build
for arg in "$@"; do
  case "$arg" in
    --help|-h) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --clean) clean=1 ;;
    -*) echo "demo: unknown option '$arg' (try --help)" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
build=$(realpath "$build")

# shellcheck source=tools/demo/private-shm.sh
. "$ROOT/tools/demo/private-shm.sh"
private_shm "$ROOT/tools/demo/demo.sh" "$@"

agent_program=$build/agent/ZQM_Agent
manager_program=$build/tools/zqm-manager
sc_program=$build/tools/zqm-sc
console_program=$build/tools/zqm-console
patcher_program=$build/patcher/ZQMServer_Patch
dblist_program=$build/tools/zqm-dblist
for program in "$agent_program" "$manager_program" "$sc_program" "$console_program" \
               "$patcher_program" "$dblist_program"; do
  [ -x "$program" ] || { echo "demo: $program is not built (run ./zqm demo)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqm-demo.XXXXXX")
server=$scratch/server
share=$scratch/manager
export ZQM_SCM_ROOT=$scratch/scm
agent_pid=""
port=""
current_step=""
done_steps=()

say() { printf '%s\n' "$*"; }

# The services of the scratch service manager that still run, then the
# agent; a running demo that is interrupted goes the same way.
stop_all() {
  local name
  for name in $("$sc_program" list 2>/dev/null | awk 'NR>1 && $2=="RUNNING" {print $1}'); do
    "$sc_program" stop "$name" >/dev/null 2>&1 || true
  done
  # They end on SIGTERM; at most 5 s for all.
  for _ in $(seq 1 50); do
    "$sc_program" list 2>/dev/null | awk 'NR>1 && $2!="STOPPED" {f=1} END {exit !f}' || break
    sleep 0.1
  done
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill -TERM "$agent_pid" 2>/dev/null
    wait "$agent_pid" 2>/dev/null
  fi
  agent_pid=""
}

finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  stop_all
  if [ "$clean" -eq 1 ]; then
    rm -rf "$scratch"
  elif [ "$status" -ne 0 ]; then
    say "demo: the scratch folder stays for a look: $scratch"
  fi
  exit "$status"
}
trap finish EXIT
trap 'say "demo: interrupted during step '"'"'$current_step'"'"'"; exit 1' INT TERM HUP

# step NAME: the step that runs now; fail TEXT ends the demo naming it.
step() {
  current_step=$1
  say ""
  say "== $1"
}
ok() { done_steps+=("$current_step: $*"); }
fail() {
  say "demo: step '$current_step' failed: $*" >&2
  if [ -s "$server/Log/ZQM_Agent.log" ]; then
    say "-- last lines of the agent's log ($server/Log/ZQM_Agent.log):" >&2
    tail -n 15 "$server/Log/ZQM_Agent.log" >&2
  fi
  exit 1
}
manager() { "$manager_program" --port "$port" --timeout 20 "$@"; }

# Loopback addresses of its own for the manager, from which the agent's
# update run connects back to its file server at port 40901: the next is
# tried when another program holds that port on one.
manager_addresses=()
for _ in 1 2 3; do
  manager_addresses+=("127.$(( RANDOM % 250 + 1 )).$(( $$ % 250 + 1 )).$(( RANDOM % 250 + 2 ))")
done

step "prepare the server folder"
cp -r "$ROOT/examples/server" "$server" || fail "cannot copy examples/server to $server"
mkdir -p "$server/bin" "$server/Log" "$share/files/bin" "$share/files/Config" ||
  fail "cannot make the folders under $scratch"
cat > "$server/Config/ZQM_Agent.ini" <<INI
; Any free port; the manager's address is admitted beside 127.0.0.1.
[Agent]
Port=0
Allow=127.0.0.1 ${manager_addresses[*]}
INI
say "server folder: $server"
ok "$server from examples/server"

step "register the example game servers"
services=$(cut -d'|' -f1,2 "$server/Config/ZQM_Service.ini" | tr -d '\r')
count=0
while IFS='|' read -r name display; do
  [ -n "$name" ] || continue
  # A stand-in: serves the game server's console channel and echoes commands.
  printf '#!/bin/sh\nexec "%s" serve %s\n' "$console_program" "$name" > "$server/bin/$name.exe"
  chmod +x "$server/bin/$name.exe"
  "$sc_program" create "$name" "$server/bin/$name.exe" --display "$display" --start demand \
    >/dev/null || fail "zqm-sc create $name"
  count=$((count + 1))
done <<< "$services"
[ "$count" -gt 0 ] || fail "no services in $server/Config/ZQM_Service.ini"
"$sc_program" list
ok "$count services in $ZQM_SCM_ROOT"

step "start ZQM_Agent"
# shellcheck source=tools/demo/start-agent.sh
. "$ROOT/tools/demo/start-agent.sh"
start_agent "$server" "$agent_program" "$scratch/agent.out" ||
  fail "the agent did not start listening: $(cat "$scratch/agent.out")"
port=$agent_port
cat "$scratch/agent.out"
ok "listening on 127.0.0.1:$port"

step "list the game servers (zqm-manager status)"
out=$(manager status) || fail "$out"
say "$out"
grep -q '^zq_game ' <<< "$out" || fail "zq_game is not in the agent's list"
ok "$(( $(grep -c . <<< "$out") - 1 )) services listed by the agent"

step "start zq_game (zqm-manager start)"
out=$(manager start zq_game 2>&1) || fail "$out"
say "$out"
ok "$out"

step "relay a console command (zqm-manager console)"
answer=""
# The stand-in opens its channel just after it starts.
for _ in $(seq 1 60); do
  answer=$(manager console zq_game hello 2>&1) && grep -q 'received: hello' <<< "$answer" && break
  sleep 0.25
done
say "$answer"
grep -q 'received: hello' <<< "$answer" || fail "no answer from zq_game: $answer"
ok "answer \"$answer\""

step "update run from a manager share (zqm-manager update)"
printf 'zq_map.dat version 2\n' > "$share/files/bin/zq_map.dat"
printf 'MaxUsers=500\n' > "$share/files/Config/game.cfg"
printf 'update|files\n' > "$share/shares.ini"
for address in "${manager_addresses[@]}"; do
  out=$(cd "$share" && manager update --bind "$address" shares.ini 2>&1)
  status=$?
  grep -q 'cannot serve the shares' <<< "$out" || break
done
say "$out"
[ "$status" -eq 0 ] || fail "the update run did not finish"
[ "$(cat "$server/bin/zq_map.dat" 2>/dev/null)" = "zq_map.dat version 2" ] ||
  fail "bin/zq_map.dat did not arrive in $server"
[ -f "$server/Config/Game/game.cfg" ] || fail "Config/Game/game.cfg did not arrive in $server"
ok "bin/zq_map.dat and Config/Game/game.cfg fetched"

step "stop zq_game before the patch (zqm-manager stop)"
out=$(manager stop zq_game 2>&1) || fail "$out"
say "$out"
ok "$out"

step "apply a patch package (ZQMServer_Patch --headless)"
# shellcheck source=tools/demo/patch-package.sh
. "$ROOT/tools/demo/patch-package.sh"
make_demo_patch "$server" "$scratch" "$dblist_program" > "$scratch/patch.out" 2>&1 || fail "cannot make the demo package"
(cd "$server" && exec env -u ODBCSYSINI -u ODBCINSTINI "$patcher_program" --headless \
  "$scratch/p0101.zip" serverpatch) >> "$scratch/patch.out" 2>&1
status=$?
grep -e '^<result' -e 'error' "$scratch/patch.out"
[ "$status" -eq 0 ] || { cat "$scratch/patch.out"; fail "the patcher ended with status $status"; }
[ "$(cat "$server/bin/zq_game.exe")" = "new game server" ] || fail "bin/zq_game.exe was not replaced"
[ -s "$server/zq_gamedata" ] || fail "the database file $server/zq_gamedata is missing"
# What the scripts left in the database, read through the same driver.
rows=$(cd "$server" && echo "SELECT item_id, price FROM item_price ORDER BY item_id" |
  ODBCSYSINI=$server/Config ODBCINSTINI=odbcinst.ini \
  isql -b -d'|' -k "DRIVER={SQL Server};DATABASE=zq_gamedata" 2>&1) ||
  fail "cannot read the table item_price from zq_gamedata: $rows"
say "item_price in zq_gamedata (item_id|price):"
say "$rows"
[ "$(tr '\n' ' ' <<< "$rows")" = "1001|250 1002|900 " ] || fail "item_price does not hold the two rows"
ok "bin/zq_game.exe and bin/ExtServer.dll replaced; table item_price with 2 rows in zq_gamedata"

step "stop everything in order"
stop_all
grep -q '^ZQM_Agent: stopped' "$scratch/agent.out" || fail "the agent did not stop in order"
left=$("$sc_program" list | awk 'NR>1 && $2!="STOPPED" {print $1}' | tr '\n' ' ')
[ -z "$left" ] || fail "still running: $left"
ok "game servers stopped, then the agent"

say ""
say "== summary: every step worked"
for line in "${done_steps[@]}"; do say "  $line"; done
say "logs:"
say "  agent:         $server/Log/ZQM_Agent.log"
say "  game servers:  $ZQM_SCM_ROOT/logs/NAME.log (zq_game.log; zqm-sc query NAME)"
say "  update run:    the agent's log (lines \"update item ...\")"
say "  patch run:     $server/LogPatch/Log/p0101.zip.log"
say "  database:      $server/zq_gamedata (SQLite)"
say "  patch history: $server/LogPatch/__history_ZQMServer_Patch.ini"
if [ "$clean" -eq 1 ]; then
  say "(--clean: the scratch folder $scratch is removed)"
else
  say "remove the scratch folder with: rm -rf $scratch"
fi
