#!/usr/bin/env bash
# Probe traffic of a production session on the simulated probe: the bytes
# that cross the probe per byte of the file (those the library's memory call
# moves, and the signature words of its verify and blank check), for the
# written session (whole memories written and verified) and for /fast (only
# the file's bytes), beside the whole-process times:
#
#   the sample image (data/sample/blink.hex) on an MSP430G2553
#   a 4 KiB image on an MSP430F5438A
#   the sample image with its calibration range preserved (/cal= instead of /li)
#
# Targets for /fast: each byte crosses the probe once, written; the verify
# moves only signatures. At most 1.10 bytes per file byte for the sample
# image and 1.05 for the 4 KiB image, plus, where a calibration range is
# preserved, the range read before the erase, and read and written back at
# the end. The written session has no target; its figures are shown beside.
#
# Usage: bench/traffic.sh [BUILD_FOLDER]     (default: build)
# The folder is configured and built (Release) when it lacks the programs.
# Times are medians of RUNS runs (default 20) with hyperfine when it is
# there, else of a plain loop. The machine should be quiet.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
runs=${RUNS:-20}
bin="$build/bin"

command -v python3 >/dev/null 2>&1 || { echo "python3 is needed to make the images and figures."; exit 1; }
if [[ ! -x $bin/zelkon-cli || ! -x $bin/msp430sim || ! -e $bin/libmsp430sim.so ]]; then
  echo "Building the programs in $build ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zelkon-cli msp430sim msp430sim_lib >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/data/tardev.ini" .
cp "$root/data/sample/blink.hex" .
export MSP430SIM_STATE="$work/chip"

# 4 KiB of random code at the start of the F5438A's code memory, plus its
# reset vector.
python3 - <<'PY'
import random
def record(address, data, kind=0):
    rec = [len(data), (address >> 8) & 0xFF, address & 0xFF, kind] + list(data)
    return ':' + ''.join('%02X' % b for b in rec) + '%02X' % (-sum(rec) & 0xFF)
random.seed(21)
code = random.randbytes(4096)
lines = [record(0x5C00 + i, code[i:i + 16]) for i in range(0, len(code), 16)]
lines.append(record(0xFFFE, bytes([0x00, 0x5C])))
lines.append(':00000001FF')
open('img4k.hex', 'w', newline='').write('\r\n'.join(lines) + '\r\n')
PY

# file_bytes FILE: the data bytes an Intel HEX file holds.
file_bytes() {
  python3 - "$1" <<'PY'
import sys
n = 0
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith(':') and line[7:9] == '00':
        n += int(line[1:3], 16)
print(n)
PY
}

# traffic DEVICE SWITCHES...: bytes written + read by one session on a fresh chip.
traffic() {
  local device=$1
  shift
  "$bin/msp430sim" new "$device" >/dev/null
  "$bin/msp430sim" set trace=traffic
  "$bin/zelkon-cli" /p=USB /d="$device" "$@" >"$work/session.out" || { cat "$work/session.out"; exit 1; }
  "$bin/msp430sim" show | sed -n 's/^traffic: \([0-9]*\) bytes written, \([0-9]*\) bytes read.*/\1 \2/p'
  # The timed runs go without the counting and the trace.
  "$bin/msp430sim" set trace=off
  "$bin/msp430sim" trace clear
}

# median_ms DEVICE SWITCHES...: median whole-process time of the session, a
# fresh chip before each run.
median_ms() {
  local device=$1
  shift
  local command="$bin/zelkon-cli /p=USB /d=$device $*"
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --style none --warmup 2 --runs "$runs" --prepare "$bin/msp430sim new $device" \
      --export-json "$work/run.json" "$command" >/dev/null 2>&1
    python3 -c 'import json, sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
      "$work/run.json"
  else
    python3 - "$runs" "$bin/msp430sim" "$device" "$command" <<'PY'
import statistics, subprocess, sys, time
runs, sim, device, command = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].split()
times = []
for _ in range(runs):
    subprocess.run([sim, 'new', device], check=True, stdout=subprocess.DEVNULL)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
print('%.2f' % (statistics.median(times) * 1000))
PY
  fi
}

rows=()
off=0
# measure NAME DEVICE FILE TARGET CAL-BYTES SWITCHES...
measure() {
  local name=$1 device=$2 file=$3 base=$4 cal=$5
  shift 5
  local bytes written_w written_r fast_w fast_r
  bytes=$(file_bytes "$file")
  read -r written_w written_r < <(traffic "$device" /f="$file" "$@")
  read -r fast_w fast_r < <(traffic "$device" /f="$file" /fast "$@")
  local t_written t_fast
  t_written=$(median_ms "$device" /f="$file" "$@")
  t_fast=$(median_ms "$device" /f="$file" /fast "$@")
  read -r per_written per_fast target ok < <(python3 -c "
b, cal = $bytes, $cal
w = ($written_w + $written_r) / b
f = ($fast_w + $fast_r) / b
t = $base + 3 * cal / b
print('%.2f %.2f %.2f %d' % (w, f, t, f <= t + 1e-9))")
  local verdict="on target"
  if [[ $ok != 1 ]]; then verdict="OFF TARGET"; off=$((off + 1)); fi
  rows+=("$(printf '%-34s %6s %11s %9s %9s %9s %8s %8s  %s' "$name" "$bytes" \
    "$((written_w + written_r))" "$per_written" "$((fast_w + fast_r))" "$per_fast" "$t_written" "$t_fast" \
    "<= $target $verdict")")
}

echo "Machine: $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
echo "Measuring (median of $runs runs each) ..."
measure "sample image, MSP430G2553" MSP430G2553 blink.hex 1.10 0 /eall /w /v /li /post=sr
measure "4 KiB image, MSP430F5438A" MSP430F5438A img4k.hex 1.05 0 /eall /w /v /li /post=sr
measure "sample image, G2553, /cal= range" MSP430G2553 blink.hex 1.10 64 /eall /w /v /cal=0x10C0:0x10FF /post=sr

echo
echo "Bytes across the probe (written + read, signatures included) per file byte; times in ms (whole process)."
printf '%-34s %6s %11s %9s %9s %9s %8s %8s  %s\n' "session (/eall /w /v)" "file" "written" "per byte" \
  "/fast" "per byte" "written" "/fast" "target for /fast"
printf '%s\n' "${rows[@]}"
echo
if ((off)); then
  echo "$off measurement(s) off target."
  exit 1
fi
echo "All measurements on target."
