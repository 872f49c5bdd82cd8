# shellcheck shell=bash
# Sourced by tools/patch-demo.sh and tools/demo/demo.sh: prepares a server
# folder for a demo patch run on the embedded SQLite default ("SQL Server"
# answered by the SQLite ODBC driver) and makes the package.
#   make_demo_patch SERVER WORK DBLIST_PROGRAM
# writes SERVER's patch-info configuration (bin files, a schema and a data
# script for the database zq_gamedata), a fresh database list with its key,
# and the package WORK/p0101.zip: bin/zq_game.exe ("new game server"),
# bin/ExtServer.dll, the table item_price and two of its rows.
make_demo_patch() {
  local server=$1 work=$2 dblist=$3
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
  "$dblist" genkey "$server/Config/ZQMServer_Patch_DBList.key" "$work/dblist.pub" || return 1
  printf 'demo-password\n' | "$dblist" line "$work/dblist.pub" local zq_gamedata sa \
    > "$server/Config/__temp_ServerPatch_DBList.ini" || return 1

  local package=$work/p0101.zip
  mkdir -p "$work/package/bin"
  printf 'new game server\n' > "$work/package/bin/zq_game.exe"
  printf 'extension\n' > "$work/package/bin/ExtServer.dll"
  cat > "$work/package/0101_schema.sql" <<'SQL'
CREATE TABLE item_price (item_id INTEGER PRIMARY KEY, price INTEGER NOT NULL)
GO
SQL
  cat > "$work/package/0101_data.sql" <<'SQL'
INSERT INTO item_price (item_id, price) values
(1001, 250)
INSERT INTO item_price (item_id, price) VALUES (1002, 900)
SQL
  (cd "$work/package" && zip -q -r -D "$package" bin 0101_schema.sql 0101_data.sql)
}
