#!/usr/bin/env bash
# Starts Tarvon under a virtual X server on a fresh simulated MSP430G2553,
# with the sample image, calibration preservation and a serial number set,
# presses F12 (Quick && Easy) and saves a screenshot of the dialog after the
# run as docs/screenshot-quick.png. Needs xvfb, imagemagick and xdotool.
#   scripts/screenshot_quick.sh [build folder] [output png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(realpath -m "${2:-$root/docs/screenshot-quick.png}")"
tarvon="$build/bin/Tarvon"
sim="$build/bin/msp430sim"
for program in "$tarvon" "$sim"; do
    [ -x "$program" ] || { echo "no $program: build the Tarvon and msp430sim targets first" >&2; exit 1; }
done
for tool in xvfb-run import convert xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: xvfb, imagemagick, xdotool)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/data/tardev.ini" "$work/"
# The sample's program memory and a few information-memory bytes.
grep -v '^:00000001FF' "$root/data/sample/blink.hex" | tr -d '\r' | sed 's/$/\r/' >"$work/sample.hex"
printf '%s\r\n' ':0810F800FF8E0C8D7F8E028635' ':00000001FF' >>"$work/sample.hex"
# USB probe, the factory calibration segment kept, serial number 0x2A at
# 1000 counting up to 0xFFFF, software reset and run afterwards.
printf '%s\r\n' ':FORMAT 2' ':ENDIANNESS 1' ':MSP MSP430G2553' ":HEX $work/sample.hex" ':PORT 2' \
    ':CALIBRATION 10C0 10FF' ':SERIALIZEADDR 1000 1 FFFF 2A 0 0' ':POST_SOFTRESET ' ':POST_RUNTARGET ' \
    >"$work/settings.ini"

export MSP430SIM_STATE="$work/state"
unset MSP430_TARGET_LIBRARY
"$sim" new MSP430G2553 >/dev/null

cd "$work"
xvfb-run -a -s "-screen 0 840x620x24" bash -c '
    QT_QPA_PLATFORM=xcb "$0" & pid=$!
    sleep 4
    window="$(xdotool search --sync --name "^Tarvon" | head -n 1)"
    xdotool windowfocus --sync "$window" key F12
    sleep 3
    import -window root "$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' "$tarvon" "$out.tmp.png"
convert "$out.tmp.png" -bordercolor black -border 1 -trim +repage -strip "$out"
rm -f "$out.tmp.png"
echo "chip after the run:"
"$sim" show | grep -E "model|last reset"
"$sim" dump 0x1000 16
"$sim" dump 0x10C0 64
echo "saved $out"
