#!/usr/bin/env bash
# Builds the vendor's MSP430 debug library (libmsp430.so) from its open-source
# release and installs it where zelkon-cli and Tarvon look for it.
#
#   bash scripts/build-vendor-library.sh SOURCE [--prefix DIR] [--work DIR]
#
# SOURCE    the release as downloaded (.tar.gz, .tgz or .zip) or unpacked (a folder)
# --prefix  install into DIR/lib/zelkon/libmsp430.so (default: ~/.local)
# --work    build in DIR (default: a new folder under ${XDG_CACHE_HOME:-~/.cache}/zelkon)
#
# The release is unpacked (or copied) into the work folder and built there, so
# the given sources are never changed. Debian or Ubuntu packages the build needs
# are installed with apt-get when missing (through sudo when not root).
set -euo pipefail

die() {
  echo "build-vendor-library: error: $*" >&2
  exit 1
}

usage() {
  sed -n '4,9p' "$0" | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}

source_arg=""
prefix="${HOME:-}/.local"
work=""
while (($#)); do
  case "$1" in
    -h|--help) usage 0 ;;
    --prefix) [[ $# -ge 2 ]] || die "--prefix needs a folder"; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --work) [[ $# -ge 2 ]] || die "--work needs a folder"; work="$2"; shift 2 ;;
    --work=*) work="${1#--work=}"; shift ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) [[ -z "$source_arg" ]] || die "only one SOURCE, please (see --help)"; source_arg="$1"; shift ;;
  esac
done
[[ -n "$source_arg" ]] || usage 2
[[ -e "$source_arg" ]] || die "no such file or folder: $source_arg"
[[ -n "$prefix" ]] || die "no install prefix: HOME is not set, give --prefix"

# --- Packages -------------------------------------------------------------
echo "[1/5] Checking the packages the build needs ..."
packages=(g++ make libboost-filesystem-dev libboost-system-dev libboost-thread-dev
          libboost-date-time-dev libboost-chrono-dev libhidapi-dev libusb-1.0-0-dev
          binutils file unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  command -v apt-get >/dev/null || die "missing packages (${missing[*]}) and no apt-get to install them"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || die "missing packages (${missing[*]}); install them as root"
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  apt_log="$(mktemp)"
  $sudo apt-get update -qq >"$apt_log" 2>&1 \
    || { cat "$apt_log" >&2; die "apt-get update failed; install by hand: ${missing[*]}"; }
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      >"$apt_log" 2>&1 \
    || { tail -n 20 "$apt_log" >&2; die "could not install: ${missing[*]}"; }
  rm -f "$apt_log"
fi
[[ -f /usr/include/hidapi/hidapi.h ]] || die "hidapi.h not found in /usr/include/hidapi (package libhidapi-dev)"

# --- Sources into the work folder ------------------------------------------
echo "[2/5] Unpacking $source_arg ..."
if [[ -z "$work" ]]; then
  cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/zelkon"
  mkdir -p "$cache"
  work="$(mktemp -d "$cache/vendor-build.XXXXXX")"
fi
mkdir -p "$work"
src="$work/src"
rm -rf "$src"
mkdir -p "$src"

if [[ -d "$source_arg" ]]; then
  cp -a "$source_arg/." "$src/"
else
  case "$source_arg" in
    *.tar.gz|*.tgz|*.tar) tar xf "$source_arg" -C "$src" 2>"$work/unpack.log" \
                            || die "cannot unpack $source_arg: $(head -n 1 "$work/unpack.log")" ;;
    *.zip) unzip -q "$source_arg" -d "$src" 2>"$work/unpack.log" \
             || die "cannot unpack $source_arg: $(head -n 1 "$work/unpack.log")" ;;
    *) die "$source_arg is neither a folder nor a .tar.gz, .tgz or .zip archive" ;;
  esac
fi
# Releases come with or without one top folder.
if [[ ! -f "$src/Makefile" ]]; then
  inner=("$src"/*/)
  if [[ ${#inner[@]} -eq 1 && -f "${inner[0]}Makefile" ]]; then src="${inner[0]%/}"; fi
fi
[[ -f "$src/Makefile" && -d "$src/DLL430_v3" ]] \
  || die "$source_arg is not the vendor's MSP430 debug stack source release (no Makefile and DLL430_v3 folder)"

# The two preparations its build notes ask for: hidapi's header beside the
# third-party headers, and the folder for third-party libraries.
mkdir -p "$src/ThirdParty/include" "$src/ThirdParty/lib64"
cp /usr/include/hidapi/hidapi.h "$src/ThirdParty/include/"

# --- Build ------------------------------------------------------------------
log="$work/build.log"
echo "[3/5] Building libmsp430.so in $src with $(nproc) jobs (some three and a half minutes on two"
echo "      cores; the compiler's output goes to $log) ..."
started=$SECONDS
# Debian's shared hidapi stands in for the object file the Makefile expects.
if ! make -C "$src" -j"$(nproc)" HIDOBJ=-lhidapi-libusb >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  die "the build failed; the whole log is $log"
fi
echo "      built in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s."
lib="$src/libmsp430.so"
[[ -f "$lib" ]] || die "the build ended without libmsp430.so; see $log"

# --- Check ------------------------------------------------------------------
echo "[4/5] Checking $lib ..."
machine="$(uname -m)"
header="$(LC_ALL=C readelf -h "$lib" 2>/dev/null)" || die "$lib is not an ELF file"
grep -q "Type:.*DYN" <<<"$header" || die "$lib is not a shared object"
case "$machine" in
  x86_64) want="X86-64" ;;
  aarch64) want="AArch64" ;;
  *) want="" ;;
esac
if [[ -n "$want" ]] && ! grep -q "Machine:.*$want" <<<"$header"; then
  die "$lib is not built for this machine ($machine)"
fi
exports="$(nm -D --defined-only "$lib" | awk '{print $NF}')"
for symbol in MSP430_Initialize MSP430_Close MSP430_OpenDevice MSP430_GetFoundDevice MSP430_Memory \
              MSP430_Erase MSP430_EraseCheck MSP430_Reset MSP430_Error_Number MSP430_Error_String \
              MSP430_HIL_MEMAP; do
  grep -qx "$symbol" <<<"$exports" || die "$lib does not export $symbol (not a current-generation library?)"
done

# --- Install ----------------------------------------------------------------
echo "[5/5] Installing ..."
dest="$prefix/lib/zelkon"
mkdir -p "$dest" || die "cannot create $dest"
install -m 0644 "$lib" "$dest/libmsp430.so.new" || die "cannot write $dest"
mv -f "$dest/libmsp430.so.new" "$dest/libmsp430.so"
echo "Installed $dest/libmsp430.so ($(grep -c "^MSP430_" <<<"$exports") operations, 32-bit generation)."
echo "zelkon-cli and Tarvon now use it: 'zelkon-cli --version' names the library they load."

# Without the rule the probe's device nodes belong to root, and opening the
# probe fails with the library's "Could not find ... on specified COM port".
rule=70-zelkon-msp430-probes.rules
if [[ ! -f "/usr/lib/udev/rules.d/$rule" && ! -f "/etc/udev/rules.d/$rule" && ! -f "/lib/udev/rules.d/$rule" ]]; then
  here="$(cd "$(dirname "$0")" && pwd)"
  rule_src="packaging/$rule"
  for candidate in "$here/../packaging/$rule" "$here/$rule"; do
    [[ -f "$candidate" ]] && rule_src="$(cd "$(dirname "$candidate")" && pwd)/$rule" && break
  done
  echo
  echo "The probes' udev rule is not installed, so the probe is root's alone. Install it and plug the probe in again:"
  echo "  sudo cp $rule_src /etc/udev/rules.d/"
  echo "  sudo udevadm control --reload-rules && sudo udevadm trigger"
fi
if ! id -nG 2>/dev/null | tr ' ' '\n' | grep -qx plugdev; then
  echo "Your user is not in the plugdev group the rule gives the probes to:"
  echo "  sudo usermod -aG plugdev \"\$USER\"   (then log in again)"
fi
