#!/usr/bin/env bash
# Fetches the third-party fonts into .assets/ (never committed); CMake copies
# them into the program's data/assets folder. Files already there are kept.
set -euo pipefail
cd "$(dirname "$0")/.."
assets=.assets
mkdir -p "$assets/packages/tolvern_core/fonts" "$assets/packages/tolvern_records/fonts"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks one file of an npm package: fetch_npm <package@version> <path in package> <target>
fetch_npm() {
  local package=$1 inner=$2 target=$3
  [ -s "$target" ] && return 0
  local tarball
  tarball=$(cd "$work" && npm pack --silent "$package" | tail -n 1)
  tar -xzf "$work/$tarball" -C "$work" "package/$inner"
  cp "$work/package/$inner" "$target"
  echo "fetched $target"
}

fetch_npm public-sans@0.1.7-1 binaries/webfonts/PublicSans-Regular.ttf \
  "$assets/packages/tolvern_core/fonts/PublicSans-Regular.ttf"
fetch_npm public-sans@0.1.7-1 binaries/webfonts/PublicSans-Bold.ttf \
  "$assets/packages/tolvern_core/fonts/PublicSans-Bold.ttf"

naskh=/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf
if [ ! -s "$assets/packages/tolvern_records/fonts/NotoNaskhArabic-Regular.ttf" ]; then
  cp "$naskh" "$assets/packages/tolvern_records/fonts/NotoNaskhArabic-Regular.ttf"
fi
