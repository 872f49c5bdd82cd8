#!/usr/bin/env bash
# Makes docs/service-window.png: the service window of ZQ_MClient with real
# service states (running, stopped, paused, not installed), rendered
# offscreen.
#   tools/screenshot-window.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
output=${2:-docs/service-window.png}
if [ "$#" -gt 0 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target zqm-window-shot zqm_test_service
mkdir -p "$(dirname "$output")"
build=$(realpath "$build")
"$build/tools/zqm-window-shot" "$output" "$build/tests/platform/zqm_test_service"
