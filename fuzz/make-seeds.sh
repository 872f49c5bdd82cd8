#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into <target>/corpus/ (the
# committed seeds were made by this script; run it again to remake them).
# Text seeds are real-looking configuration, scripts and lines; the zip seeds
# are packages made with Info-ZIP's zip, as a patch package is made.
# Needs: python3, zip.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(cd .. && pwd)

seed() { # target name  (content on standard input)
  mkdir -p "$1/corpus"
  cat > "$1/corpus/$2"
}

# The "|" lists: the example server folder's files.
for f in "$ROOT"/examples/server/Config/ZQM_*.ini; do
  seed config_lists "$(basename "$f")" < "$f"
done
printf 'zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\r\n\r\n|||\r\nzq_game|again\r\n\tzq_login\t|x||y|z|w\r\n' |
  seed config_lists crlf-and-duplicates
printf '127.0.0.1:40901\n 10.1.2.3 : 41000\nhost-without-port\n:7\n' | seed config_lists update-servers

# The patch-info configuration.
cat <<'TXT' | seed patch_info patch-info
// patch info of a server package
[PATCH_COPY_FILE_LIST]
<file_target_path> = bin/
<file_src> = zq_*.exe;*.dll
<file_src> = ExtServer.dll
<file_target_path> Config\Game
<file_src> *.ini;*.txt
[PATCH_SQL_SCHEMA_LIST]
<sql_target_db> zq_gamedata
<sql_src> schema_*.sql
[PATCH_SQL_DATA_LIST]
<sql_target_db> = zq_gamedata
<sql_src> = data_*.sql;item?.sql
<sql_target_db> zq_account
<sql_src> data_account*.sql
TXT
printf ' \t[Patch_Copy_File_List]\r\n\t <FILE_TARGET_PATH>\tBin\\\r\n  <File_Src>X.DLL\r\n--<file_src> old.dll\r\n' |
  seed patch_info mixed-case-crlf
printf '[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n\0zq_game.dll\0*.exe;;zq_*.d?l;*g*a*m*e*' |
  seed patch_info with-name-and-patterns

python3 - "$ROOT/fuzz" <<'PY'
import sys
base = sys.argv[1]
# A line longer than the reader's 8191 characters, read in pieces.
text = "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> " + "a" * 8180 + "<file_src> tail.dll\n"
open(f"{base}/patch_info/corpus/long-line", "w").write(text)
# Lines longer than the list reader's 4095 characters.
open(f"{base}/config_lists/corpus/long-lines", "w").write("x" * 4100 + "|tail|of|long\nzq_game|" + "d" * 300 + "\n")
# A data statement longer than 8191 characters, then a short one.
open(f"{base}/sql_text/corpus/long-statement.sql", "w").write("insert into t values (" + "1," * 4100 + "1)\nupdate t set a = 1\n")
PY

# Zip item names.
for name in 'bin/zq_game.exe' 'C:\..\..\Windows\x.dll' '../../etc/passwd' 'a/b/../../c/d.txt' \
            '/abs/path' 'dir\..\' 'sql/schema_01.sql' '..' 'x/.'; do
  printf '%s' "$name" | seed item_name "name-$(printf '%s' "$name" | tr -c 'A-Za-z0-9_-' '_')"
done
printf 'UT\x0d\x00\x07\x80\x5d\x42\x67\x80\x5d\x42\x67\x80\x5d\x42\x67' | seed item_name ut-extra-field

# SQL scripts.
cat <<'TXT' | seed sql_text schema.sql
CREATE TABLE item_colour (id INT NOT NULL, colour INT NOT NULL)
GO
  go  
ALTER TABLE item_colour ADD name VARCHAR(32) NULL
GO
CREATE INDEX ix_item_colour ON item_colour (id)
TXT
printf 'insert into item_colour (id, colour) values\r\n(1, 255)\r\nupdate item_colour set colour = 0 where id = 2 /\r\n  = delete from item_colour where id = 3\r\nshort\r\ninsert into t values\r\n' |
  seed sql_text data.sql
python3 - "$ROOT/fuzz/sql_text/corpus/schema-utf16.sql" <<'PY'
import sys
text = "CREATE TABLE t (a INT)\r\nGO\r\nINSERT INTO t VALUES (1)\r\n"
open(sys.argv[1], "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY

# The extension's settings and chat lines.
seed profile_file Tv.ini < "$ROOT/tests/fixtures/extension/Tv.ini"
printf '[XSE_Mgr]\nload = "1"\n[namecolor]\nEnable=\x27yes\x27\nConnectionString = Driver={SQL Server};Server=db;\n' |
  seed profile_file quoted
for line in '/ntplayer 12 hello there' '/ntplayer -3 x' '/ntplayer 0 nobody' '/ntplayer 7' '/ntplayer  42 	tabbed' 'hello'; do
  printf '%s' "$line" | seed chat_command "$(printf '%s' "$line" | tr -c 'A-Za-z0-9' '_')"
done

# Streams of frames for the cutter (two split-seed bytes first), and bodies
# for the agent session (each a 16-bit size and the body).
python3 - "$ROOT/fuzz" <<'PY'
import os, struct, sys
base = sys.argv[1]
def put(target, name, data):
    os.makedirs(f"{base}/{target}/corpus", exist_ok=True)
    open(f"{base}/{target}/corpus/{name}", "wb").write(data)
def field(text, size=256):
    b = text.encode()
    return b + b"\0" * (size - len(b))
def frame(body):
    return struct.pack("<H", len(body) + 2) + body
ping = struct.pack("<H", 0x30C)
control = struct.pack("<H", 0x401) + field("zq_game") + b"\0"
console = struct.pack("<H", 0x501) + field("zq_game") + struct.pack("<H", 6) + b"status"
add_item = struct.pack("<H", 0x602) + field("gamedata") + field("update\\data") + field("Data")
remove_item = struct.pack("<H", 0x603) + field("gamebin")
clear_services = struct.pack("<H", 0x604)
add_server = struct.pack("<H", 0x605) + field("zq_login")
remove_service = struct.pack("<H", 0x606) + field("zq_game")
update = struct.pack("<H", 0x201)
put("stream_cutter", "frames", b"\x01\x00" + frame(ping) + frame(control) + frame(console) + frame(add_item))
put("stream_cutter", "full-frame", b"\x07\x00" + frame(b"\x01\x04" + b"z" * 2044) + frame(ping))
put("stream_cutter", "bad-length", b"\x03\x00" + frame(ping) + b"\x01\x00" + frame(ping))
def bodies(*items):
    return b"".join(struct.pack("<H", len(b)) + b for b in items)
put("agent_session", "ping-and-control", bodies(ping, control, update))
put("agent_session", "console", bodies(console, struct.pack("<H", 0x501) + field("nobody") + struct.pack("<H", 2000)))
put("agent_session", "update-list", bodies(add_item, remove_item, struct.pack("<H", 0x601)))
put("agent_session", "service-list", bodies(add_server, control, remove_service, clear_services))
put("agent_session", "refused-texts", bodies(struct.pack("<H", 0x602) + field("a|b") + field("r") + field("l"),
                                             struct.pack("<H", 0x602) + b"K" * 768))

# update_fetch: what a serving peer answers to the fetch of "share" into
# "item" (see update_fetch.cpp), in the order the fetcher asks. Entries are
# walked from the last one.
def path_msg(t, p):
    return struct.pack("<HB", t, len(p) + 1) + p.encode() + b"\0"
def file_msg(t, p):
    return struct.pack("<HIB", t, 0, len(p) + 1) + p.encode() + b"\0"
def entries(*items):
    b = struct.pack("<HB", 0x305, len(items))
    for kind, time, name in items:
        b += struct.pack("<BIB", kind, time, len(name) + 1) + name.encode() + b"\0"
    return b
T = 0x5A210000
end_list = struct.pack("<H", 0x306)
def fetch_file(p, data):
    chunks = [struct.pack("<H", 0x309) + data[i:i + 2044] for i in range(0, len(data), 2044)]
    return [file_msg(0x308, p), *chunks, struct.pack("<H", 0x30A)]
put("update_fetch", "walk", bodies(
    path_msg(0x304, "share"),
    entries((0, 0, "."), (0, 0, ".."), (1, T, "a.txt"), (1, T, "new.txt"), (0, T, "sub")), end_list,
    path_msg(0x304, "share\\sub"), entries((0, 0, "."), (1, T, "b.txt")), end_list,
    *fetch_file("share\\sub\\b.txt", b"new b"),
    *fetch_file("share\\new.txt", b"new file " * 300),
    struct.pack("<HB", 0x301, 1)))
put("update_fetch", "refused-folder", bodies(
    path_msg(0x304, "share"), entries((1, T, "a.txt"), (0, T, "gone"), (0, T, "sub")), end_list,
    struct.pack("<HB", 0x301, 2),
    path_msg(0x304, "share\\gone"), entries((1, T, "x")), end_list,
    *fetch_file("share\\gone\\x", b"x"),
    *fetch_file("share\\a.txt", b"new a")))
put("update_fetch", "hostile", bodies(
    path_msg(0x304, "share"),
    entries((0, T, "link"), (0, T, "notdir"), (1, T, "..\\x"), (1, T, "../outside/secret"), (1, T, "x.update"),
            (0, 0, ".."), (1, T, ".."), (1, T, "c.txt")), end_list,
    file_msg(0x308, "share\\c.txt"), struct.pack("<H", 0x309) + b"through the link?", struct.pack("<H", 0x30A),
    file_msg(0x308, "share\\other"), struct.pack("<H", 0x309) + b"x"))
PY

# A recipe for zip_package (see zip_package.cpp): minizip writes the archive.
python3 - "$ROOT/fuzz" <<'PY'
import struct, sys
def item(flags, ext, dos, name, extra, data):
    return (bytes([flags]) + struct.pack("<II", ext, dos) + bytes([len(name)]) + name + bytes([len(extra)]) + extra
            + struct.pack("<H", len(data)) + data)
ut = b"UT" + struct.pack("<H", 5) + b"\x01" + struct.pack("<I", 1600000000)
recipe = (b"R" + item(1, 0x20, 0x38AF4874, b"bin/zq_game.exe", ut, b"MZ game server " * 20)
          + item(0, 0x10, 0x38AF4874, b"Config/", b"", b"")
          + item(3, 0x81A40000, 0x38AF4874, b"C:\\..\\..\\x.sql", b"", b"CREATE TABLE t (a INT)\nGO\n")
          + item(2, 0x41ED0000, 0x38AF4874, b"dir/sub/", b"", b""))
open(f"{sys.argv[1]}/zip_package/corpus/recipe-package", "wb").write(recipe)
PY

# Patch packages made with zip.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pkg/bin" "$work/pkg/sql" "$work/pkg/Config"
printf 'MZ fake game server\n' > "$work/pkg/bin/zq_game.exe"
printf 'CREATE TABLE t (a INT)\nGO\n' > "$work/pkg/sql/schema_01.sql"
cp "$ROOT/fuzz/patch_info/corpus/patch-info" "$work/pkg/PatchInfo_Config_Self.ini"
printf 'key=value\n' > "$work/pkg/Config/game.ini"
(cd "$work/pkg" && zip -q -r "$work/package.zip" . && zip -q -0 -j "$work/stored.zip" bin/zq_game.exe Config/game.ini)
mkdir -p zip_package/corpus
cp "$work/package.zip" zip_package/corpus/package.zip
cp "$work/stored.zip" zip_package/corpus/stored.zip
# Names a hostile package may carry: rooted, parent steps, a folder entry.
(cd "$work/pkg" && zip -q "$work/names.zip" bin/zq_game.exe && printf '@ bin/zq_game.exe\n@=../../evil.exe\n' | zipnote -w "$work/names.zip")
cp "$work/names.zip" zip_package/corpus/names.zip

# The database list's seeds (database_list/corpus/line*) are lines made with
# the target's throwaway key:  echo PASSWORD | zqm-dblist line
# fuzz/database_list/fuzz.key SERVER DATABASE USER
