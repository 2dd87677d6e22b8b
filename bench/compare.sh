#!/usr/bin/env bash
# Whole-process speed of the programs on the simulated probe, side by side
# with third-party tools doing the same work, in one run with hyperfine, on
# images made here:
#
#   blank check of a 960 KiB chip        vs  zelkon-cli /l          ours/peer <= 1.5
#   /v of a ~3 MB Intel HEX on that chip vs  srec_cat parsing it    peer/ours >= 2
#   60 KiB erase, write, verify (F149)   vs  mspdebug's simulator   ours/peer <= 0.5
#   /rc to TI-TXT and to Intel HEX       vs  srec_cat converting    ours/peer <= 1
#   Tarvon's main window exposed after start-up (offscreen, and on Xvfb
#   when xvfb-run is there)                                          < 250 ms
#   a 512 KiB pane filled and painted                               < 100 ms
#
# Usage: bench/compare.sh [BUILD_FOLDER]     (default: build)
# The folder is configured and built (Release) when it lacks the programs.
# hyperfine, mspdebug and srec_cat are installed from Debian when missing; a
# peer that cannot be installed is skipped. Times are medians of RUNS runs
# (default 30); a command and its peer are measured in alternating rounds
# (each after WARMUP runs, default 3). The machine should be quiet.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build = /* ]] || build="$root/$build"
runs=${RUNS:-30}
warmup=${WARMUP:-3}
bin="$build/bin"

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
apt_updated=0

# have COMMAND PACKAGE: true when COMMAND is there, installing PACKAGE if not.
have() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "Installing $2 (for $1) ..."
  if ((apt_updated == 0)); then
    $sudo apt-get update -qq >/dev/null 2>&1 || true
    apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >/dev/null 2>&1 || true
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "Cannot install $2: what needs $1 is skipped."
  return 1
}

have hyperfine hyperfine || { echo "hyperfine is needed for every measurement."; exit 1; }
have python3 python3 || { echo "python3 is needed to make the images."; exit 1; }
mspdebug_ok=0; have mspdebug mspdebug && mspdebug_ok=1
srec_ok=0; have srec_cat srecord && srec_ok=1

targets=(zelkon-cli msp430sim msp430sim_lib)
gui_ok=1
if [[ ! -x $bin/zelkon-cli || ! -x $bin/msp430sim || ! -e $bin/libmsp430sim.so ]]; then
  echo "Building the programs in $build ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
fi
if [[ ! -x $bin/Tarvon || ! -x $bin/bench_startup || ! -x $bin/bench_hexedit ]]; then
  cmake --build "$build" -j"$(nproc)" --target Tarvon bench_startup bench_hexedit >/dev/null 2>&1 || gui_ok=0
fi
((gui_ok)) || echo "Tarvon or the GUI benchmarks cannot be built here: the GUI measurements are skipped."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The shipped device database plus a chip with 960 KiB of code memory.
cp "$root/data/tardev.ini" .
echo ":MSP430X960 00008000 000F7FFF 00001800 000019FF" >>tardev.ini

# Random images: 60 KiB filling an MSP430F149's code memory, and 960 KiB
# filling MSP430X960's (about 2.8 MB of Intel HEX, 16 bytes a record).
python3 - <<'EOF'
import random

def intel_hex(path, start, data):
    out, page = [], -1
    for a in range(start, start + len(data), 16):
        if a >> 16 != page:
            page = a >> 16
            rec = [2, 0, 0, 4, page >> 8, page & 0xFF]
            out.append(':' + ''.join('%02X' % b for b in rec) + '%02X' % (-sum(rec) & 0xFF))
        chunk = data[a - start:a - start + 16]
        rec = [len(chunk), (a >> 8) & 0xFF, a & 0xFF, 0] + list(chunk)
        out.append(':' + ''.join('%02X' % b for b in rec) + '%02X' % (-sum(rec) & 0xFF))
    out.append(':00000001FF')
    with open(path, 'w', newline='') as f:
        f.write('\r\n'.join(out) + '\r\n')

random.seed(12)
intel_hex('img60k.hex', 0x1100, random.randbytes(0x10000 - 0x1100))
intel_hex('img960k.hex', 0x8000, random.randbytes(0xF8000 - 0x8000))
EOF

# hyperfine_json JSON ARGUMENTS...: runs hyperfine, saying what failed if
# a command did.
hyperfine_json() {
  local json=$1
  shift
  if ! hyperfine -N --style none --export-json "$json" "$@" >/dev/null 2>"$work/run.err"; then
    echo "Failed: ${*: -1}" >&2
    cat "$work/run.err" >&2
    exit 1
  fi
}

# median COMMAND: the median of the command's runs, in ms.
median() {
  hyperfine_json "$work/run.json" --warmup "$warmup" --runs "$runs" "$1"
  python3 -c 'import json, sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
    "$work/run.json"
}

# pair OURS PEER [PREPARE-OURS PREPARE-PEER]: the medians of both commands
# in ms, measured in five alternating rounds, so that a machine that gets
# busier or quieter meanwhile weighs on both alike.
pair() {
  local files=() i per=$(((runs + 4) / 5))
  for ((i = 0; i < 5; i++)); do
    local args=(--warmup "$warmup" --runs "$per")
    if [[ -n ${3:-} ]]; then args+=(--prepare "$3" --prepare "$4"); fi
    hyperfine_json "$work/pair$i.json" "${args[@]}" "$1" "$2"
    files+=("$work/pair$i.json")
  done
  python3 - "${files[@]}" <<'EOF'
import json, statistics, sys
times = [[], []]
for path in sys.argv[1:]:
    for i, result in enumerate(json.load(open(path))["results"]):
        times[i] += result["times"]
print("%.2f %.2f" % tuple(statistics.median(t) * 1000 for t in times))
EOF
}

rows=()
off=0
# row NAME OURS PEER RATIO TARGET-TEXT OK
row() {
  local verdict="on target"
  if [[ $6 != 1 ]]; then verdict="OFF TARGET"; off=$((off + 1)); fi
  rows+=("$(printf '%-44s %9s %9s %7s  %-16s %s' "$1" "$2" "$3" "$4" "$5" "$verdict")")
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
le() { python3 -c "print(1 if $1 <= $2 else 0)"; }

echo "Machine: $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
echo "Measuring (median of $runs runs each) ..."

# The 960 KiB chip: blank (so that the blank check reads all of it), then
# programmed with the big image.
export MSP430SIM_STATE="$work/chip960"
"$bin/msp430sim" new MSP430X960 >/dev/null
read -r blank list < <(pair "$bin/zelkon-cli /p=USB /d=MSP430X960 /bc /bi" "$bin/zelkon-cli /l")
r=$(ratio "$blank" "$list")
row "blank check 960 KiB vs zelkon-cli /l" "$blank" "$list" "$r" "ours/peer <= 1.5" "$(le "$r" 1.5)"
"$bin/msp430sim" load img960k.hex >/dev/null

if ((srec_ok)); then
  read -r verify parse < <(pair "$bin/zelkon-cli /p=USB /d=MSP430X960 /f=img960k.hex /v" \
    "srec_cat img960k.hex -intel -o /dev/null -binary")
  r=$(ratio "$parse" "$verify")
  row "/v 2.8 MB Intel HEX vs srec_cat parsing" "$verify" "$parse" "$r" "peer/ours >= 2" "$(le 2 "$r")"
  for format in "txt ti_txt TI-TXT" "hex intel Intel-HEX"; do
    read -r extension option name <<<"$format"
    read -r ours peer < <(pair "$bin/zelkon-cli /p=USB /d=MSP430X960 /f=out.$extension /rc" \
      "srec_cat img960k.hex -intel -o peer.$extension -$option" "rm -f out.$extension" "rm -f peer.$extension")
    r=$(ratio "$ours" "$peer")
    row "/rc 960 KiB to ${name/-/ } vs srec_cat" "$ours" "$peer" "$r" "ours/peer <= 1" "$(le "$r" 1)"
  done
else
  verify=$(median "$bin/zelkon-cli /p=USB /d=MSP430X960 /f=img960k.hex /v")
  row "/v 2.8 MB Intel HEX (srec_cat skipped)" "$verify" "-" "-" "peer/ours >= 2" 1
fi

# A fresh MSP430F149 for every run of the 60 KiB session.
export MSP430SIM_STATE="$work/chip149"
"$bin/msp430sim" new MSP430F149 >/dev/null
session_command="$bin/zelkon-cli /p=USB /d=MSP430F149 /f=img60k.hex /eall /w /v /li /post=sr"
if ((mspdebug_ok)); then
  read -r session peer < <(pair "$session_command" "mspdebug -q sim \"prog img60k.hex\" \"verify img60k.hex\"" \
    "$bin/msp430sim new MSP430F149" "true")
  r=$(ratio "$session" "$peer")
  row "60 KiB /eall /w /v /li session vs mspdebug" "$session" "$peer" "$r" "ours/peer <= 0.5" "$(le "$r" 0.5)"
else
  session=$(median "$session_command")
  row "60 KiB /eall /w /v /li (mspdebug skipped)" "$session" "-" "-" "ours/peer <= 0.5" 1
fi

if ((gui_ok)); then
  # A first start writes settings.ini (and says so in a box); measured
  # starts then find it.
  QT_QPA_PLATFORM=offscreen "$bin/Tarvon" --startup-check >/dev/null 2>&1 || true
  start=$("$bin/bench_startup" --runs "$runs" --warmup "$warmup" "$bin/Tarvon" 2>/dev/null |
    sed -n 's/.*median \([0-9.]*\) ms.*/\1/p')
  row "Tarvon's main window exposed (offscreen)" "$start" "-" "-" "< 250 ms" "$(le "$start" 249.999)"
  if command -v xvfb-run >/dev/null 2>&1; then
    start=$(QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$bin/bench_startup" --runs "$runs" --warmup "$warmup" "$bin/Tarvon" 2>/dev/null |
      sed -n 's/.*median \([0-9.]*\) ms.*/\1/p')
    row "Tarvon's main window exposed (Xvfb)" "$start" "-" "-" "< 250 ms" "$(le "$start" 249.999)"
  else
    echo "xvfb-run is not there: Tarvon's start-up is measured offscreen only."
  fi
  pane=$("$bin/bench_hexedit" --benchmark_filter='BM_DisplayAndPaint/524288$' --benchmark_repetitions=5 \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("%.2f" % b["real_time"])')
  row "512 KiB pane filled and painted" "$pane" "-" "-" "< 100 ms" "$(le "$pane" 99.999)"
fi

echo
printf '%-44s %9s %9s %7s  %-16s %s\n' "measurement (median, ms)" "ours" "peer" "ratio" "target" ""
printf '%s\n' "${rows[@]}"
echo
echo "Load average at the end$(uptime | sed 's/.*load average//')"
if ((off)); then
  echo "$off measurement(s) off target; on a busy machine, run again when it is quiet."
else
  echo "All measurements on target."
fi
