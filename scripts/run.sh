#!/usr/bin/env bash
# Sets everything up, then starts Kestrum. Without a display it runs on a
# virtual one (Xvfb), so the command also works on a headless machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program and the library it loads; the tests and benchmarks are built by
# the test command.
bash scripts/setup.sh kestrum
program=build/kestrum/kestrum
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "No display found: running Kestrum on a virtual display (xvfb-run)."
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$program" "$@"
