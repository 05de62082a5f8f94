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
source scripts/screenshot-run.sh
export KESTRUM_SCREENSHOT_LANGUAGES=${3:-ar,ur,hi,bn}
screenshot_run screens_tst_language_screenshots "${1:-build}" "${2:-screenshots/languages}"
ls "$out"
