#!/bin/bash
# ZQM_Agent.exe as a real service of Wine's service control manager: created
# and started through the manager (zqm-sc.exe), it reports its pending
# states, answers a ping and relays a console command from the Linux
# zqm-manager over loopback to a Windows zqm-console.exe serve, and stops on
# the manager's stop control with its states in order.
#
# usage: agent_service_test.sh WINE AGENT_EXE ZQM_SC_EXE ZQM_CONSOLE_EXE LINUX_ZQM_MANAGER
# WINE is the emulator that runs the tree's programs (the tree's prefix is
# the one in WINEPREFIX). Prints "N passed, N failed" and exits 0 only when
# every check passed; 77 (skipped) without the Linux zqm-manager.
set -u
wine_cmd=$1 agent=$2 sc=$3 console=$4 manager=$5
service=ZQM_AgentClient
if [ ! -x "$manager" ]; then
    echo "skipped: no Linux zqm-manager at $manager (build the Linux tree first)"
    exit 77
fi
passed=0 failed=0
check() {  # check TEXT CONDITION...
    local text=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $text"
    fi
}

work=$(mktemp -d /tmp/zqm-agent-service.XXXXXX)
keeper_pid=
cleanup() {
    "$wine_cmd" "$sc" stop "$service" >/dev/null 2>&1
    for _ in $(seq 50); do
        "$wine_cmd" "$sc" query "$service" 2>/dev/null | grep -q 'STATE *: 1 ' && break
        sleep 0.2
    done
    "$wine_cmd" "$sc" delete "$service" >/dev/null 2>&1
    [ -n "$keeper_pid" ] && kill "$keeper_pid" 2>/dev/null && wait "$keeper_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The server folder: the agent, the DLLs built beside it, its settings and
# the service list naming the game server whose console is served.
mkdir -p "$work/Config" "$work/Log"
cp "$agent" "$work/ZQM_Agent.exe"
for dll in "$(dirname "$agent")"/*.dll; do [ -e "$dll" ] && cp "$dll" "$work/"; done
printf '[Agent]\r\nPort=0\r\nLogFile=Log\\agent.log\r\n' >"$work/Config/ZQM_Agent.ini"
printf 'zq_game|g|g|bin\\zq_game.exe\r\n' >"$work/Config/ZQM_Service.ini"

# The game server's console side keeps the Wine session alive while the
# service runs (a service dies with the session's last process).
"$wine_cmd" "$console" serve zq_game --quiet >"$work/console.out" 2>&1 &
keeper_pid=$!
for _ in $(seq 150); do
    grep -q '^serving zq_game' "$work/console.out" && break
    sleep 0.2
done
check "zqm-console.exe serves zq_game" grep -q '^serving zq_game' "$work/console.out"

winpath=$(winepath -w "$work/ZQM_Agent.exe" 2>/dev/null)
"$wine_cmd" "$sc" delete "$service" >/dev/null 2>&1
out=$("$wine_cmd" "$sc" create "$service" "\"$winpath\"" --display "Tavrin Agent Client" \
    --description "Tavrin agent service" 2>&1)
check "the service is created ($out)" test $? -eq 0
out=$("$wine_cmd" "$sc" create "$service" "\"$winpath\"" 2>&1)
check "a second create says the service exists ($out)" grep -q '(1073)' <<<"$out"
out=$("$wine_cmd" "$sc" query "$service" 2>&1)
check "the description is kept" grep -q 'DESCRIPTION : Tavrin agent service' <<<"$out"

# Start, then the states as the manager reports them until it runs.
out=$("$wine_cmd" "$sc" start "$service" 2>&1)
check "the service starts ($out)" test $? -eq 0
states=
for _ in $(seq 100); do
    state=$("$wine_cmd" "$sc" query "$service" 2>/dev/null | sed -n 's/^STATE *: [0-9]* //p' | tr -d '\r')
    [ "${states##* }" != "$state" ] && states="$states $state"
    [ "$state" = RUNNING ] && break
    sleep 0.1
done
check "the start goes through START_PENDING to RUNNING (saw:$states)" \
    grep -Eq '^( START_PENDING)* RUNNING$' <<<"$states"
out=$("$wine_cmd" "$sc" start "$service" 2>&1)
check "a second start says it runs already ($out)" grep -q '(1056)' <<<"$out"

# The agent's port, from its log in the server folder (the service runs in
# its executable's folder).
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/Log/agent.log" 2>/dev/null | tail -1)
    [ -n "$port" ] && break
    sleep 0.1
done
check "the agent logs its port in its own folder" test -n "$port"

out=$("$manager" --port "${port:-40900}" --timeout 10 ping 2>&1)
check "the Linux zqm-manager gets an answer to a ping ($out)" test $? -eq 0
out=$("$manager" --port "${port:-40900}" --timeout 10 console zq_game hello there 2>&1)
check "a console command comes back from zqm-console.exe ($out)" \
    grep -q 'zq_game received: hello there' <<<"$out"

# Stop through the manager: stop pending, then stopped, and the agent logs
# an orderly stop.
out=$("$wine_cmd" "$sc" stop "$service" 2>&1)
check "the stop control is taken ($out)" test $? -eq 0
states=
for _ in $(seq 150); do
    state=$("$wine_cmd" "$sc" query "$service" 2>/dev/null | sed -n 's/^STATE *: [0-9]* //p' | tr -d '\r')
    [ "${states##* }" != "$state" ] && states="$states $state"
    [ "$state" = STOPPED ] && break
    sleep 0.1
done
check "the stop goes to STOPPED through STOP_PENDING at most (saw:$states)" \
    grep -Eq '^( STOP_PENDING)* STOPPED$' <<<"$states"
check "the agent stopped in order" grep -q 'stopping on the service stop control' "$work/Log/agent.log"
check "the agent logged its stop" grep -q 'ZQM_Agent: stopped' "$work/Log/agent.log"
out=$("$wine_cmd" "$sc" stop "$service" 2>&1)
check "a stop of the stopped service says it is not active ($out)" grep -q '(1062)' <<<"$out"
out=$("$wine_cmd" "$sc" delete "$service" 2>&1)
check "the service is deleted ($out)" test $? -eq 0
out=$("$wine_cmd" "$sc" query "$service" 2>&1)
check "a deleted service does not exist ($out)" grep -q '(1060)' <<<"$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
