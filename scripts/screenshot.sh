#!/usr/bin/env bash
# Starts Tarvon under a virtual X server with the sample image loaded and
# saves a screenshot of the screen as docs/screenshot.png.
#   scripts/screenshot.sh [build folder] [output png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(realpath -m "${2:-$root/docs/screenshot.png}")"
tarvon="$build/bin/Tarvon"
[ -x "$tarvon" ] || { echo "no $tarvon: build the Tarvon target first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/data/tardev.ini" "$work/"
image="$root/data/sample/blink.hex"
if [ -f "$image" ]; then
    # The sample holds program memory only; eight information-memory bytes
    # are added so the reader has no "No data loaded" box to show.
    grep -v '^:00000001FF' "$image" | tr -d '\r' | sed 's/$/\r/' >"$work/sample.hex"
    printf '%s\r\n' ':0810F800FF8E0C8D7F8E028635' ':00000001FF' >>"$work/sample.hex"
else
    # A small stand-in while no sample image is in the tree.
    printf '%s\r\n' ':10C000003140000432C2B240805A2001D2D3220013' \
        ':10C01000F2E02200FF3F3F4031C0FF3F0343304189' ':02FFFE0000C041' \
        ':0810F800FF8E0C8D7F8E028635' ':00000001FF' >"$work/sample.hex"
fi
printf ':FORMAT 1\r\n:ENDIANNESS 1\r\n:MSP MSP430G2553\r\n:HEX %s\r\n:PORT 2\r\n:WRITE_PGMMRY \r\n:VERIFY_PGMMRY \r\n:POST_RUNTARGET \r\n' \
    "$work/sample.hex" >"$work/settings.ini"

# The screen is just large enough for the dialog, so the picture is the
# window on a plain background; "import" grabs it once the window is up.
cd "$work"
xvfb-run -a -s "-screen 0 840x620x24" bash -c '
    QT_QPA_PLATFORM=xcb "$0" & pid=$!
    sleep 4
    import -window root "$1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' "$tarvon" "$out.tmp.png"
# Only the window: the rest of the screen is black.
convert "$out.tmp.png" -bordercolor black -border 1 -trim +repage -strip "$out"
rm -f "$out.tmp.png"
echo "saved $out"
