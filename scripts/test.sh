#!/usr/bin/env bash
# Sets everything up, builds and runs every test (offscreen). CTest's summary
# is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Packages only the tests need: mingw-w64 and Wine build and run the Windows
# program against its stand-in engine.
test_packages=(g++-mingw-w64-x86-64-win32 wine64)
missing=()
for package in "${test_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing for the tests: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)"
