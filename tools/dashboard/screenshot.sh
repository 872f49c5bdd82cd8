#!/usr/bin/env bash
# Makes docs/dashboard.png: the dashboard page with a few agents, in
# headless Chromium, by the page test (which starts the agents, a game
# server's console side and serve-ui, and drives the page). Needs the build
# in build/ (./zqm build) and ./zqm setup's chromium, chromium-driver and
# python3-selenium.
#   tools/dashboard/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:-docs/dashboard.png}")
test=build/tests/agent/tools_dashboard_page_test
if [ ! -x "$test" ]; then
  echo "screenshot.sh: $test is missing: build it first (./zqm build)" >&2
  exit 1
fi
ZQM_DASHBOARD_SHOT=$out "$test" --gtest_brief=1
test -s "$out"
echo "screenshot.sh: wrote $out"
