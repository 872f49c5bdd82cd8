# shellcheck shell=bash
# Sourced by kit-install-test.sh and kit-package-test.sh: checks a kit
# installed under a prefix, running its programs from there.
#   check_installed PREFIX UNIT_BINDIR WORK
# PREFIX holds bin/, lib/, share/...; the units must name UNIT_BINDIR (the
# prefix the programs will have once in place); WORK is a scratch folder.
# Reports through fail() of the sourcing script.
check_installed() {
  local prefix=$1 unit_bindir=$2 work=$3 program file
  for program in ZQM_Agent ZQ_MClient ZQMServer_Patch zqm-manager zqm-sc zqm-console zqm-dblist; do
    [ -x "$prefix/bin/$program" ] || { fail "bin/$program is not installed"; continue; }
    "$prefix/bin/$program" --help > "$work/help.out" 2>&1 ||
      fail "bin/$program --help: status $? ($(head -n 3 "$work/help.out"))"
  done
  for file in lib/libzqm_console_server.so include/zqm/zqm_console_server.h \
              share/zqm/examples/server/Config/ZQM_Service.ini \
              share/zqm/examples/server/Config/odbcinst.ini share/doc/zqm/README.md \
              share/doc/zqm/install.md lib/sysusers.d/zqm.conf \
              lib/systemd/system/zqm-agent.service lib/systemd/system/zqm-boot.service; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
  grep -qx "ExecStart=$unit_bindir/ZQM_Agent" "$prefix/lib/systemd/system/zqm-agent.service" ||
    fail "zqm-agent.service does not start $unit_bindir/ZQM_Agent"
  grep -qx "ExecStart=$unit_bindir/zqm-sc boot" "$prefix/lib/systemd/system/zqm-boot.service" ||
    fail "zqm-boot.service does not run $unit_bindir/zqm-sc boot"

  # A server folder from the installed example, the installed agent in it,
  # answering a ping from the installed manager.
  local server=$work/server port="" agent status
  cp -r "$prefix/share/zqm/examples/server" "$server"
  printf '[Agent]\nPort=0\n' > "$server/Config/ZQM_Agent.ini"
  . "$KIT_SOURCE/tools/demo/start-agent.sh"
  ZQM_SCM_ROOT=$work/scm start_agent "$server" "$prefix/bin/ZQM_Agent" "$work/agent.out"
  agent=$agent_pid
  port=$agent_port
  if [ -n "$port" ]; then
    "$prefix/bin/zqm-manager" --port "$port" ping > "$work/ping.out" 2>&1 ||
      fail "zqm-manager ping: $(cat "$work/ping.out")"
    "$prefix/bin/zqm-manager" --port "$port" status > "$work/status.out" 2>&1 &&
      grep -q '^zq_game ' "$work/status.out" || fail "zqm-manager status: $(cat "$work/status.out")"
    kill -TERM "$agent"
  else
    fail "the installed agent did not start: $(cat "$work/agent.out")"
  fi
  status=0
  wait "$agent" || status=$?
  [ "$status" -eq 0 ] || fail "the installed agent ended with status $status: $(cat "$work/agent.out")"

  # The installed patcher applies the demo package in that folder, with the
  # example's embedded database driver.
  # shellcheck source=tools/demo/patch-package.sh
  . "$KIT_SOURCE/tools/demo/patch-package.sh"
  if make_demo_patch "$server" "$work" "$prefix/bin/zqm-dblist" > "$work/patch.out" 2>&1; then
    (cd "$server" && exec env -u ODBCSYSINI -u ODBCINSTINI "$prefix/bin/ZQMServer_Patch" --headless \
      "$work/p0101.zip" serverpatch) >> "$work/patch.out" 2>&1 ||
      fail "the installed patcher: $(tail -n 5 "$work/patch.out")"
    [ "$(cat "$server/bin/zq_game.exe" 2>/dev/null)" = "new game server" ] ||
      fail "the installed patcher did not replace bin/zq_game.exe"
  else
    fail "cannot make the demo package: $(cat "$work/patch.out")"
  fi
}
