#!/usr/bin/env bash
# Takes pictures of the application's frame (dashboard, accounts list,
# drawer) at 1280x720, 1024x700 (the narrow rail) and 800x600, in English and Arabic, light and dark,
# in a real X window under Xvfb. Usage: scripts/screenshots-frame.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-screenshots/frame}")
cmake --build "$build" --target screens_tst_screenshots >/dev/null
mkdir -p "$out"
export KESTRUM_DATA_DIR="$build/kestrum/data"
export KESTRUM_SCREENSHOTS="$out"
export QT_QPA_PLATFORM=xcb
export TZ=${TZ:-UTC}
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/screens_tst_screenshots" >/dev/null
ls "$out"
