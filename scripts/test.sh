#!/usr/bin/env bash
# Sets everything up, builds and runs every test (offscreen). CTest's summary
# is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)"
