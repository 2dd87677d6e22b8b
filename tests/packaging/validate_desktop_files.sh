#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass the validators of the
# desktop-file-utils and appstream packages (strict: no note is let pass).
#   validate_desktop_files.sh DESKTOP_FILE METAINFO_FILE
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tool_or_skip.sh"
need_tools desktop-file-validate appstreamcli

failures=0
if ! out="$(desktop-file-validate "$1" 2>&1)" || [[ -n "$out" ]]; then
  echo "FAIL: desktop-file-validate $1:"
  echo "$out"
  failures=$((failures + 1))
fi
if ! out="$(appstreamcli validate --no-net --strict --pedantic "$2" 2>&1)"; then
  echo "FAIL: appstreamcli validate $2:"
  echo "$out"
  failures=$((failures + 1))
fi
# The metadata names the desktop entry it describes.
id="$(basename "$1")"
grep -q "<launchable type=\"desktop-id\">$id</launchable>" "$2" ||
  { echo "FAIL: $2 does not launch $id"; failures=$((failures + 1)); }
((failures == 0)) && echo "desktop entry and metainfo are valid"
exit $((failures > 0))
