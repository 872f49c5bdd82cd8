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

cat > "$server/Config/ZQMServer_Patch_PatchInfo_Config.ini" <<'CONFIG'
// Where the items of a patch package go.
[PATCH_COPY_FILE_LIST]
<file_target_path> bin
<file_src> zq_*.exe;*.dll
[PATCH_SQL_SCHEMA_LIST]
<sql_target_db> zq_gamedata
<sql_src> *_schema.sql
[PATCH_SQL_DATA_LIST]
<sql_target_db> zq_gamedata
<sql_src> *_data.sql
CONFIG

# The database list: a fresh key pair, the private key beside the patcher,
# one server line for zq_gamedata (the embedded driver ignores the password).
"$dblist" genkey "$server/Config/ZQMServer_Patch_DBList.key" "$scratch/dblist.pub"
printf 'demo-password\n' | "$dblist" line "$scratch/dblist.pub" local zq_gamedata sa \
  > "$server/Config/__temp_ServerPatch_DBList.ini"

# The package.
package=$scratch/p0101.zip
mkdir -p "$scratch/package/bin"
printf 'new game server\n' > "$scratch/package/bin/zq_game.exe"
printf 'extension\n' > "$scratch/package/bin/ExtServer.dll"
cat > "$scratch/package/0101_schema.sql" <<'SQL'
CREATE TABLE item_price (item_id INTEGER PRIMARY KEY, price INTEGER NOT NULL)
GO
SQL
cat > "$scratch/package/0101_data.sql" <<'SQL'
INSERT INTO item_price (item_id, price) values
(1001, 250)
INSERT INTO item_price (item_id, price) VALUES (1002, 900)
SQL
(cd "$scratch/package" && zip -q -r -D "$package" bin 0101_schema.sql 0101_data.sql)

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
