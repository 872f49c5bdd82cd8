#!/bin/sh
# replay.sh TARGET DIR...: runs every input of the folders that exist through
# the fuzz target once (no new fuzzing); fails when one crashes or breaks a
# check. CTest's fuzz_replay_* tests call it, so that a regressions folder
# added later is replayed without configuring again.
target=$1
shift
for dir in "$@"; do
  if [ -d "$dir" ]; then set -- "$@" "$dir"; fi
  shift
done
exec "$target" -runs=0 -timeout=30 "$@"
