#!/usr/bin/env bash
# Renders the PNG sizes of both programs' icons from their SVG sources in data/icons. The PNGs are
# kept in the tree so that a build needs no SVG renderer; run this after changing an SVG and
# commit the results.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
command -v rsvg-convert >/dev/null || { echo "make-icons: rsvg-convert (librsvg2-bin) is missing" >&2; exit 1; }
for size in 16 32 48 64 128 256; do
  mkdir -p "$size"
  for name in trafficlens mailsonde; do
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$size/$name.png"
  done
done
