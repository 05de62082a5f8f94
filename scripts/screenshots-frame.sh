#!/usr/bin/env bash
# Takes pictures of the application's frame (dashboard, accounts list,
# drawer) at 1280x720, 1024x700 (the narrow rail) and 800x600, in English and Arabic, light and dark,
# in a real X window under Xvfb. Usage: scripts/screenshots-frame.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-run.sh
screenshot_run screens_tst_screenshots "${1:-build}" "${2:-screenshots/frame}" >/dev/null
ls "$out"
