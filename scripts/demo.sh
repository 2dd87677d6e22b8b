#!/usr/bin/env bash
# The main job on a fresh machine: build zelkon-cli and the simulated target,
# take a fresh simulated MSP430G2553, write and verify the shipped sample
# image, then read the chip back into a file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/scripts/setup-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelkon-cli msp430sim msp430sim_lib

bin="$build/bin"
work="$build/demo"
mkdir -p "$work"
cp "$root/data/tardev.ini" "$work/tardev.ini"
cd "$work"

# The simulated chip lives in its own folder, so the demo never touches a
# chip you set up yourself.
export MSP430SIM_STATE="$work/chip"
# The simulator, even where a probe's library is installed.
export MSP430_TARGET_LIBRARY=simulator

run() { echo; echo "\$ $*"; "$@" </dev/null; }

run "$bin/msp430sim" new MSP430G2553
# /li keeps the locked information segment locked: it holds the chip's factory
# calibration values, which no file has a copy of. Without it /eall erases them.
run "$bin/zelkon-cli" /p=USB /d=MSP430G2553 "/f=$root/data/sample/blink.hex" /eall /w /v /li /post=sr
run "$bin/zelkon-cli" /p=USB /d=MSP430G2553 /f=readback.txt /rc /ri /li /post=s
echo
echo "The chip's code and information memory are now in $work/readback.txt"
