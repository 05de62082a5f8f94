#!/usr/bin/env bash
# Walks through the settings as a shop owner would (details saved, a receipt
# printed, a backup saved, records changed, the backup restored) in the real
# application window under Xvfb, in English and Arabic, light and dark, and
# saves pictures of the settings page at 1280x720 and 800x600 with each
# receipt as PDF and PNG. Usage: scripts/screenshots-settings.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screenshots/settings}
cmake --build "$build" --target screens_tst_settings_walk >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)
export KESTRUM_DATA_DIR="$build/kestrum/data"
export KESTRUM_SCREENSHOTS="$out"
export QT_QPA_PLATFORM=xcb
export TZ=${TZ:-UTC}
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/screens_tst_settings_walk"
for pdf in "$out"/*-receipt.pdf; do
  pdftoppm -png -r 70 "$pdf" "${pdf%.pdf}"
done
ls "$out"
