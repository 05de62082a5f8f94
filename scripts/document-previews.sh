#!/usr/bin/env bash
# Writes the receipt and account statements (English, an Arabic customer
# name, an empty business name, one running over three pages) as PDF and
# turns every page into a PNG to look at; lists the embedded fonts.
#   scripts/document-previews.sh [build folder] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/document-previews}
mkdir -p "$out"
rm -f "$out"/*.pdf "$out"/*.png

cmake --build "$build" --target exchange_tst_document_preview
(cd "$build" && KESTRUM_PREVIEW_DIR="$(cd "$OLDPWD" && realpath "$out")" QT_QPA_PLATFORM=offscreen \
  ctest -R 'exchange/tst_document_preview' --output-on-failure)

for pdf in "$out"/*.pdf; do
  name=$(basename "$pdf" .pdf)
  pdftoppm -png -r 80 "$pdf" "$out/$name"
  pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
  echo "== $name: $pages page(s)"
  pdffonts "$pdf" | tail -n +3 | awk '{print "   font:", $1}'
done
echo "Pages as PNG in $out"
