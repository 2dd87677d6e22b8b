#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a new user would:
# from an unrelated folder, without a configuration of their own, with
# nothing of the build tree in reach.
#   install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
build=$1 source=$2 version=$3
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tool_or_skip.sh"
need_tools cmake man

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/usr"
bin="$prefix/bin"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run PROGRAM ARGS...: sets out, err and status; standard input is empty.
run() {
  out="$("$@" </dev/null 2>"$tmp/err")"
  status=$?
  err="$(cat "$tmp/err")"
}
expect() {  # what expected actual
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The layout is the package's.
if ! diff -u <(grep -v -e '^#' -e '^$' "$here/expected_layout.txt" | sort) \
             <(cd "$tmp" && find usr -type f -o -type l | sort) >"$tmp/layout.diff"; then
  cat "$tmp/layout.diff"
  fail "installed files differ from expected_layout.txt (- expected, + installed)"
fi

work="$tmp/elsewhere"
mkdir -p "$work" "$tmp/runtime"
chmod 700 "$tmp/runtime"
cd "$work"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" MSP430SIM_STATE="$tmp/chip"
export XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
unset MSP430_TARGET_LIBRARY XDG_STATE_HOME

# One version, the project's, in every program.
for program in zelkon-cli msp430sim Tarvon; do
  run "$bin/$program" --version
  expect "$program --version" "0 $program $version" "$status $(head -n 1 <<<"$out")"
done
run "$bin/zelkon-cli" --help
help="$out"
run "$bin/zelkon-cli" /h
expect "zelkon-cli --help is /h" "$out" "$help"
run "$bin/Tarvon" --help
[[ $status == 0 && "$out" == *--desktop* ]] || fail "Tarvon --help: $status $out $err"

# The device list from the installed database.
run "$bin/zelkon-cli" /l
[[ $status == 0 && "$(head -n 1 <<<"$out")" == "List of supported devices:" ]] &&
  grep -qxF $'\tmsp430g2553' <<<"$out" ||
  fail "zelkon-cli /l: status $status: $(head -n 3 <<<"$out")"

# A session on the simulated chip, through the installed simulator library;
# the factory calibration segment stays as it was.
cp "$source/data/sample/blink.hex" app.hex
run "$bin/msp430sim" new MSP430G2553
expect "msp430sim new" 0 "$status"
run "$bin/msp430sim" dump 0x10C0 64
calibration="$out"
run "$bin/zelkon-cli" /p=USB /d=MSP430G2553 /f=app.hex /eall /w /v /li /post=sr
[[ $status == 0 && "$out" == *"JTAG connection closed." ]] || fail "session: status $status: $out"
[[ "$err" == *"The target is the simulated probe and chip ($prefix/lib/zelkon/libmsp430sim.so)"* ]] ||
  fail "session: the simulator did not say so: $err"
run "$bin/zelkon-cli" /p=USB /d=MSP430G2553 /f=app.hex /v /li
expect "verify after the session" 0 "$status"
run "$bin/msp430sim" dump 0x10C0 64
expect "calibration segment after the session" "$calibration" "$out"

# Tarvon started from the desktop menu: the installed database, settings
# in the configuration folder, not a single message box.
run "$bin/Tarvon" --desktop --startup-check
expect "Tarvon --desktop --startup-check" "0 " "$status $(grep '^Tarvon:' <<<"$err")"
[[ -f "$XDG_CONFIG_HOME/zelkon/settings.ini" && ! -e settings.ini ]] ||
  fail "Tarvon --desktop: settings.ini not in $XDG_CONFIG_HOME/zelkon"
run "$bin/Tarvon" --desktop --startup-check
expect "Tarvon --desktop, second start" "0 " "$status $(grep '^Tarvon:' <<<"$err")"

# Started in a folder from a terminal: the folder's settings.ini, whose
# absence at the first start is no error; no database box.
run "$bin/Tarvon" --startup-check
expect "Tarvon in a folder, first start" "0 " "$status $(grep '^Tarvon:' <<<"$err")"
[[ -f settings.ini ]] || fail "Tarvon in a folder: no settings.ini written there"
run "$bin/Tarvon" --startup-check
expect "Tarvon in a folder, second start" "0 " "$status $(grep '^Tarvon:' <<<"$err")"

# man finds and renders the installed pages.
for page in zelkon-cli msp430sim Tarvon; do
  run man --warnings -M "$prefix/share/man" -E UTF-8 "$page"
  [[ $status == 0 && -z "$err" && "$out" == *"$page"* ]] || fail "man $page: status $status: $err"
done

# The menu entry starts the installed program with its installed icon.
desktop="$prefix/share/applications/org.example.zelkon.tarvon.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[[ -x "$bin/${exec_line%% *}" ]] || fail "desktop entry runs '$exec_line', not installed"
[[ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ]] || fail "desktop entry's icon '$icon' not installed"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installation in $prefix works from an unrelated folder"
