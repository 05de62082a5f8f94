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

# --- Icon font ---------------------------------------------------------------
# Material Symbols Outlined (weight 400), which the screens draw icons from by
# codepoint. The package ships WOFF only; not every Qt font backend reads
# WOFF, so the file is unpacked once into a plain TrueType font (WOFF 1 is the
# TrueType tables, each zlib-compressed).
mkdir -p "$assets/fonts"
icons="$assets/fonts/MaterialSymbolsOutlined-Regular.ttf"
if [ ! -s "$icons" ]; then
  fetch_npm @fontsource/material-symbols-outlined@5.3.8 \
    files/material-symbols-outlined-latin-400-normal.woff "$work/icons.woff"
  python3 - "$work/icons.woff" "$icons" <<'PY'
import struct, sys, zlib
src = open(sys.argv[1], 'rb').read()
signature, flavor, _, count = struct.unpack('>4sIIH', src[:14])
if signature != b'wOFF':
    sys.exit('not a WOFF file')
tables = []
for i in range(count):
    tag, offset, packed, size, checksum = struct.unpack('>4sIIII', src[44 + 20 * i:64 + 20 * i])
    data = src[offset:offset + packed]
    if packed < size:
        data = zlib.decompress(data)
    if len(data) != size:
        sys.exit('damaged table ' + tag.decode('latin-1'))
    tables.append((tag, checksum, data))
tables.sort()
power = 1
while power * 2 <= count:
    power *= 2
head = bytearray(struct.pack('>IHHHH', flavor, count, power * 16, power.bit_length() - 1,
                             count * 16 - power * 16))
body = bytearray()
start = 12 + 16 * count
for tag, checksum, data in tables:
    head += struct.pack('>4sIII', tag, checksum, start + len(body), len(data))
    body += data + b'\0' * (-len(data) % 4)
open(sys.argv[2], 'wb').write(head + body)
PY
  echo "unpacked $icons"
fi
