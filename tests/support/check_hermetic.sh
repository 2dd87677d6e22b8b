#!/usr/bin/env bash
# Runs a test program as a user who installed a probe's library in the home
# folder, names it in target.conf and in MSP430_TARGET_LIBRARY, and keeps a
# chip state of their own: the tests must pass all the same, since each test
# program starts in a home of its own.
#   check_hermetic.sh TEST_PROGRAM [ARGUMENTS...]
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/lib/zelkon" "$home/.config/zelkon" "$home/state"
# Not a library at all: a test that loaded it would fail at once.
printf 'not a library\n' >"$home/.local/lib/zelkon/libmsp430.so"
printf 'library=%s\nsimulator=refuse\nbsl_password=erased\n' "$home/.local/lib/zelkon/libmsp430.so" \
  >"$home/.config/zelkon/target.conf"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/state"
export MSP430_TARGET_LIBRARY=simulator MSP430_BSL_PASSWORD=erased MSP430SIM_STATE="$home/state/chip"
exec "$@"
