#!/usr/bin/env bash
# Draws the application icon and the toolbar images of Tarvon with
# ImageMagick. The PNGs are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"

narrow=/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf
[ -f "$narrow" ] || narrow=DejaVu-Sans-Bold
strip="-strip -define png:exclude-chunks=date,time"

# Application icon: a chip with pins on both sides and a "T" on its top.
chip() {  # size output
    local s=$1 out=$2
    convert -size 32x32 xc:none \
        -fill '#9aa0a6' \
        -draw 'rectangle 2,7 7,9'   -draw 'rectangle 2,13 7,15' \
        -draw 'rectangle 2,19 7,21' -draw 'rectangle 2,25 7,27' \
        -draw 'rectangle 24,7 29,9'   -draw 'rectangle 24,13 29,15' \
        -draw 'rectangle 24,19 29,21' -draw 'rectangle 24,25 29,27' \
        -fill '#1f3a5f' -stroke '#0d1b2e' -draw 'roundrectangle 6,3 25,31 2,2' \
        -stroke none -fill '#f2c14e' -draw 'rectangle 10,9 21,12' -draw 'rectangle 14,12 17,26' \
        -resize "${s}x${s}" $strip "$out"
}
chip 32 app32.png
chip 16 app16.png

# File symbols, 20 x 20.
convert -size 20x20 xc:none -fill white -stroke '#404040' \
    -draw 'polygon 4,2 12,2 16,6 16,18 4,18' -fill '#d0d0d0' -draw 'polygon 12,2 12,6 16,6' \
    $strip new.png
convert -size 20x20 xc:none -stroke '#7a5a00' -fill '#f0c040' \
    -draw 'polygon 2,5 7,5 9,7 16,7 16,17 2,17' -fill '#f8dc78' \
    -draw 'polygon 4,10 19,10 16,17 2,17' $strip open.png
convert -size 20x20 xc:none -stroke '#1c2f5a' -fill '#3a5fa8' \
    -draw 'polygon 2,2 16,2 18,4 18,18 2,18' -stroke none -fill white \
    -draw 'rectangle 5,3 14,8' -fill '#c8c8c8' -draw 'rectangle 5,12 15,17' \
    -fill '#1c2f5a' -draw 'rectangle 11,4 13,7' $strip save.png
convert -size 20x20 xc:none -fill none -stroke '#1e7b34' -strokewidth 2 \
    -draw 'arc 3,3 17,17 200,340' -draw 'arc 3,3 17,17 20,160' \
    -stroke none -fill '#1e7b34' \
    -draw 'polygon 14,2 19,7 13,8' -draw 'polygon 6,18 1,13 7,12' $strip reload.png

# View choices: the word in black, or in red when it is the active one.
word() {  # text name size
    local text=$1 name=$2 size=$3
    for colour in black red; do
        local fill=black
        [ "$colour" = red ] && fill='#d00000'
        convert -size 20x20 xc:none -font "$narrow" -pointsize "$size" -fill "$fill" \
            -gravity center -annotate +0+0 "$text" $strip "${name}_${colour}.png"
    done
}
word x1 x1 13
word x2 x2 13
word x4 x4 13
word big big 12
word litle litle 11
