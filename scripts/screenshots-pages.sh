#!/usr/bin/env bash
# Walks through the shop as a new user would (a customer, an account, the
# account's page, a payment received, the account edited, the customer's
# refused deletion, a payment deleted) in the real application window under
# Xvfb, in English and Arabic, light and dark, and saves a picture of each
# step. Usage: scripts/screenshots-pages.sh [build dir] [out dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-run.sh
screenshot_run screens_tst_user_walk "${1:-build}" "${2:-screenshots/pages}"
ls "$out"
