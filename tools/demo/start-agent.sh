# shellcheck shell=bash
# Sourced by tools/run-kit.sh, tools/demo/demo.sh and the script tests.
#   start_agent FOLDER PROGRAM OUTPUT
# starts PROGRAM (a ZQM_Agent) in the server folder FOLDER in the background,
# its output to the file OUTPUT, and returns once it listens (status 0,
# agent_port set) or has ended or not listened within 30 s (status 1).
# agent_pid is the agent's process either way.
start_agent() {
  local folder=$1 program=$2 output=$3 i
  (cd "$folder" && exec "$program") > "$output" 2>&1 &
  agent_pid=$!
  agent_port=""
  for ((i = 0; i < 600; i++)); do
    agent_port=$(sed -n 's/^ZQM_Agent: listening on [0-9.]*:\([0-9]*\) .*/\1/p' "$output")
    [ -n "$agent_port" ] && return 0
    kill -0 "$agent_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
