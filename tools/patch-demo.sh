#!/usr/bin/env bash
# Applies a demo patch package headless to a scratch copy of the example
# server folder, on the embedded SQLite default ("SQL Server" answered by the
# SQLite ODBC driver): two files into bin, a schema script and a data script
# for the database zq_gamedata, whose database list is made with zqm-dblist.
#   tools/patch-demo.sh [BUILD_DIR]     (./zqm patch-demo builds first)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build=$(realpath "${1:-build}")
patcher=$build/patcher/ZQMServer_Patch
dblist=$build/tools/zqm-dblist
for program in "$patcher" "$dblist"; do
  [ -x "$program" ] || { echo "patch-demo: $program is not built (run ./zqm patch-demo)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqm-patch-demo.XXXXXX")
server=$scratch/server
cp -r examples/server "$server"
mkdir -p "$server/bin"
printf 'old game server\n' > "$server/bin/zq_game.exe"

# The patch-info configuration, the database list and the package.
. tools/demo/patch-package.sh
package=$scratch/p0101.zip
make_demo_patch "$server" "$scratch" "$dblist"

echo "== applying $package to $server"
status=0
(cd "$server" && env -u ODBCSYSINI -u ODBCINSTINI "$patcher" --headless "$package" serverpatch) || status=$?
echo
echo "== result (exit status $status)"
echo "bin/zq_game.exe:   $(cat "$server/bin/zq_game.exe")"
echo "bin/ExtServer.dll: $(cat "$server/bin/ExtServer.dll" 2>/dev/null || echo missing)"
echo "database file:     $server/zq_gamedata"
echo "patch log:         $server/LogPatch/Log/p0101.zip.log"
echo "history:           $server/LogPatch/__history_ZQMServer_Patch.ini"
exit "$status"
