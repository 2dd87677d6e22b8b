#!/usr/bin/env bash
# Draws the larger hicolor sizes of Tarvon's icon from tarvon.mvg with
# ImageMagick (16 and 32 pixels are the program's own gui/resources/app*.png).
# The PNGs are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 64 128 256; do
    # A grid unit becomes size/32 pixels; the half-pixel shift puts the
    # grid's lines on pixel edges, so edges stay sharp.
    k=$(awk "BEGIN { print $size / 32 }")
    convert -size "${size}x${size}" xc:none \
        -draw "affine $k,0,0,$k,-0.5,-0.5 $(grep -v '^#' tarvon.mvg | tr '\n' ' ')" \
        -strip -define png:exclude-chunks=date,time "tarvon-${size}.png"
done
