#!/usr/bin/env bash
# Takes pictures of the reports list and every report's page with the
# sample data, in English and Arabic, light and dark, in a real X window
# under Xvfb, and prints each report to a PDF beside them (first page as
# PNG too when pdftoppm is there). Usage: scripts/screenshots-reports.sh
# [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-run.sh
screenshot_run screens_tst_report_screenshots "${1:-build}" "${2:-screenshots/reports}" >/dev/null
if command -v pdftoppm >/dev/null; then
  for pdf in "$out"/*.pdf; do
    pdftoppm -r 60 -png -f 1 -l 1 "$pdf" "${pdf%.pdf}"
  done
fi
ls "$out"
