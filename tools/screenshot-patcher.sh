#!/usr/bin/env bash
# Makes docs/patcher-window.png: the patcher window after a real run over
# three demo packages (two applied, one failing) and a dropped text file,
# rendered offscreen.
#   tools/screenshot-patcher.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build=${1:-build}
output=${2:-docs/patcher-window.png}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target zqm-patch-window-shot
mkdir -p "$(dirname "$output")"
output=$(realpath "$output")
"$build/tools/zqm-patch-window-shot" "$output"
