#!/usr/bin/env bash
# Pictures of the translated screens (dashboard with the sample shop, lists,
# an account's page, its editor) in the real application window under Xvfb,
# light theme, at 1280x720 and 800x600.
# Usage: scripts/screenshots-languages.sh [build dir] [out dir] [languages]
# where languages is comma-separated (default: ar,ur,hi,bn). Set
# KESTRUM_SCREENSHOT_MIXED_NAMES=1 for people named in several scripts and
# KESTRUM_SCREENSHOT_THEME=dark for the dark theme.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screenshots/languages}
cmake --build "$build" --target screens_tst_language_screenshots >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)
export KESTRUM_DATA_DIR="$build/kestrum/data"
export KESTRUM_SCREENSHOTS="$out"
export KESTRUM_SCREENSHOT_LANGUAGES=${3:-ar,ur,hi,bn}
export QT_QPA_PLATFORM=xcb
export TZ=${TZ:-UTC}
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/screens_tst_language_screenshots"
ls "$out"
