#!/usr/bin/env bash
# Walks through the shop as a new user would (a customer, an account, the
# account's page, a payment received, the account edited, the customer's
# refused deletion, a payment deleted) in the real application window under
# Xvfb, in English and Arabic, light and dark, and saves a picture of each
# step. Usage: scripts/screenshots-pages.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-screenshots/pages}
cmake --build "$build" --target screens_tst_user_walk >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)
export KESTRUM_DATA_DIR="$build/kestrum/data"
export KESTRUM_SCREENSHOTS="$out"
export QT_QPA_PLATFORM=xcb
export TZ=${TZ:-UTC}
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/screens_tst_user_walk"
ls "$out"
