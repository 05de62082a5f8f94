#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kestrum (as root, idempotent): installs the
# packages, fetches the fonts, configures and builds. Safe to run again.
# With target names as arguments only those are built (and what they need);
# without, everything: the program, its library, the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-pdf-dev libqt6pdf6 qt6-translations-l10n qt6-qpa-plugins
  qcoro-qt6-dev libsimdjson-dev qtkeychain-qt6-dev libsecret-1-0 libssl-dev
  zlib1g-dev libgl-dev libbenchmark-dev
  fonts-noto-core fonts-noto-cjk
  xvfb xauth dbus dbus-x11 gnome-keyring poppler-utils python3
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
# npm fetches the fonts; a machine with Node.js from elsewhere already has it.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash scripts/fetch-assets.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" ${1:+--target "$@"}
