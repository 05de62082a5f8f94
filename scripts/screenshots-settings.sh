#!/usr/bin/env bash
# Walks through the settings as a shop owner would (details saved, a receipt
# printed, a backup saved, records changed, the backup restored) in the real
# application window under Xvfb, in English and Arabic, light and dark, and
# saves pictures of the settings page at 1280x720 and 800x600 with each
# receipt as PDF and PNG. Usage: scripts/screenshots-settings.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-run.sh
screenshot_run screens_tst_settings_walk "${1:-build}" "${2:-screenshots/settings}"
for pdf in "$out"/*-receipt.pdf; do
  pdftoppm -png -r 70 "$pdf" "${pdf%.pdf}"
done
ls "$out"
