#!/usr/bin/env bash
# The boot loader's serial line: for each image, the bytes that cross the
# line per byte of the file and the time they take on the wire at the rate
# the library chose (bits / baud, 11 bits a byte at 8E1), as msp430sim bsl
# counts them (set trace=traffic):
#
#   ROM loader (1xx/2xx/4xx):  16 KiB on an MSP430G2553, 60 KiB on an
#                              MSP430F149 (the ROM loader reaches 64 KiB; an
#                              image above it is refused)
#   5xx loader:                16 KiB on an MSP430F5151, 128 KiB on an
#                              MSP430F5529 (each the whole code memory: /v
#                              verifies all of it)
#
# A write session (/eall /w: detection, erase, the image) and a verify
# session of the same image on the programmed chip (/v, password from the
# image: @FILE). Images are random bytes, so no blank word is skipped.
# Targets: a write moves <= 1.10 bytes per file byte on the 5xx loader and
# <= 1.25 on the ROM loader; a verify that matches moves <= 0.01 on the 5xx
# loader (its CRC command); the ROM loader reads the image back.
#
# Usage: bench/bsl_line.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
bin="$build/bin"

command -v python3 >/dev/null 2>&1 || { echo "python3 is needed to make the images and figures."; exit 1; }
if [[ ! -x $bin/zelkon-cli || ! -x $bin/msp430sim || ! -e $bin/libmsp430bsl.so ]]; then
  echo "Building the programs in $build ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target zelkon-cli msp430sim msp430bsl_lib >/dev/null
fi

work=$(mktemp -d)
server=
cleanup() { [[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"
cp "$root/data/tardev.ini" .
export MSP430SIM_STATE="$work/chip" XDG_CONFIG_HOME="$work/config" MSP430_TARGET_LIBRARY=bsl

# image NAME START SIZE: random bytes over [START, START+SIZE), the reset
# vector pointing at START.
image() {
  python3 - "$@" <<'PY'
import random, sys
name, start, size = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
random.seed(7)
data = bytearray(random.getrandbits(8) for _ in range(size))
if start <= 0xFFFE < start + size:
    data[0xFFFE - start] = start & 0xFF
    data[0xFFFF - start] = (start >> 8) & 0xFF
def record(address, payload, kind=0):
    rec = [len(payload), (address >> 8) & 0xFF, address & 0xFF, kind] + list(payload)
    return ':' + ''.join('%02X' % b for b in rec) + '%02X' % (-sum(rec) & 0xFF)
lines, upper = [], -1
for at in range(0, size, 32):
    address = start + at
    if address >> 16 != upper:
        upper = address >> 16
        lines.append(record(0, bytes([(upper >> 8) & 0xFF, upper & 0xFF]), 4))
    lines.append(record(address & 0xFFFF, data[at:at + 32]))
lines.append(':00000001FF')
open(name, 'w').write('\n'.join(lines) + '\n')
PY
}

# The line's bytes and milliseconds so far.
line() {
  sleep 0.8  # the simulator keeps its count once the line has been quiet
  "$bin/msp430sim" show | python3 -c '
import re, sys
m = re.search(r"boot loader line: (\d+) bytes to the loader, (\d+) bytes from it, (\d+) ms", sys.stdin.read())
print(*(int(m.group(1)) + int(m.group(2)), int(m.group(3))) if m else (0, 0))'
}

# run CHIP START SIZE LABEL
run() {
  local chip=$1 start=$2 size=$3 label=$4
  "$bin/msp430sim" new "$chip" >/dev/null
  "$bin/msp430sim" set trace=traffic >/dev/null
  image img.hex "$start" "$size"
  coproc SERVE { exec "$bin/msp430sim" bsl; }
  server=$SERVE_PID
  local port
  read -r port <&"${SERVE[0]}"
  read -r b0 t0 < <(line)
  "$bin/zelkon-cli" "/p=$port" "/d=$chip" /f=img.hex /eall /w >/dev/null 2>&1 || { echo "$label: the write failed"; exit 1; }
  read -r b1 t1 < <(line)
  MSP430_BSL_PASSWORD=@img.hex "$bin/zelkon-cli" "/p=$port" "/d=$chip" /f=img.hex /v >/dev/null 2>&1 ||
    { echo "$label: the verify failed"; exit 1; }
  read -r b2 t2 < <(line)
  kill "$server"; wait "$server" 2>/dev/null || true; server=
  python3 - "$label" "$size" "$b0" "$t0" "$b1" "$t1" "$b2" "$t2" <<'PY'
import sys
label, size = sys.argv[1], int(sys.argv[2], 0)
b0, t0, b1, t1, b2, t2 = map(int, sys.argv[3:])
print('%-28s write %6.3f bytes/file byte %8.1f s on the line   verify %7.4f bytes/file byte %7.2f s'
      % (label, (b1 - b0) / size, (t1 - t0) / 1000, (b2 - b1) / size, (t2 - t1) / 1000))
PY
}

echo "Boot loader line (bytes per file byte; time on the wire at the rate used):"
run MSP430G2553 0xC000 0x4000 "ROM loader, 16 KiB (G2553)"
run MSP430F149 0x1100 0xEF00 "ROM loader, 60 KiB (F149)"
run MSP430F5151 0xC000 0x4000 "5xx loader, 16 KiB (F5151)"
run MSP430F5529 0x4400 0x20000 "5xx loader, 128 KiB (F5529)"
echo "Targets: write <= 1.10 (5xx), <= 1.25 (ROM); verify <= 0.01 (5xx)."
