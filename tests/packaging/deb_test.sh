#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds: the files of
# expected_layout.txt and no others, the project's version, and the
# dependencies dpkg-shlibdeps found.
#   deb_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tool_or_skip.sh"
need_tools cpack dpkg-deb dpkg-shlibdeps

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$tmp"/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f "${debs[0]}" ]]; then
  echo "FAIL: cpack made no single .deb: ${debs[*]}"
  exit 1
fi
deb="${debs[0]}"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == zelkon ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version), the project's is $version"
depends="$(field Depends)"
for needed in libc6 libstdc++6 libqt6widgets6 libqt6core6; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "Depends lacks $needed: $depends"
done

# Files (not folders), as the package would unpack them.
if ! diff -u <(grep -v -e '^#' -e '^$' "$here/expected_layout.txt" | sort) \
             <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort) \
             >"$tmp/layout.diff"; then
  cat "$tmp/layout.diff"
  fail "package contents differ from expected_layout.txt (- expected, + in the package)"
fi

# Programs executable, everything else plain files readable by all.
while read -r mode path; do
  case "$path" in
    */) ;;
    ./usr/bin/*|*.sh) [[ "$mode" == -rwxr-xr-x ]] || fail "$path is $mode, not an executable" ;;
    *.so) [[ "$mode" == -rw-r--r-- || "$mode" == -rwxr-xr-x ]] || fail "$path is $mode" ;;
    *) [[ "$mode" == -rw-r--r-- ]] || fail "$path is $mode, not -rw-r--r--" ;;
  esac
done < <(dpkg-deb -c "$deb" | awk '{ print $1, $6 }')

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb"): $(dpkg-deb -c "$deb" | grep -vc '/$') files; Depends: $depends"
