#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass the validators of the
# desktop-file-utils and appstream packages (strict: no note is let pass);
# the MIME types the entry declares are known once the MIME package is in.
#   validate_desktop_files.sh DESKTOP_FILE METAINFO_FILE MIME_PACKAGE
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tool_or_skip.sh"
need_tools desktop-file-validate appstreamcli update-mime-database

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
# The system's MIME database with ours added: every type the entry declares
# is defined, and an Intel HEX name is one of them.
mime="$(mktemp -d)"
trap 'rm -rf "$mime"' EXIT
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime/packages/"
cp "$3" "$mime/packages/zelkon.xml"
if ! out="$(update-mime-database -V "$mime" 2>&1)" || grep -qi 'error\|warning' <<<"$out"; then
  echo "FAIL: update-mime-database with $3:"
  echo "$out"
  failures=$((failures + 1))
fi
IFS=';' read -ra types <<<"$(sed -n 's/^MimeType=//p' "$1")"
((${#types[@]} > 0)) || { echo "FAIL: $1 declares no MIME type"; failures=$((failures + 1)); }
for type in "${types[@]}"; do
  [[ -z "$type" ]] && continue
  grep -qx "$type" "$mime/types" || { echo "FAIL: $1 declares $type, which no MIME package defines"; failures=$((failures + 1)); }
done
grep -q ':text/x-ihex:\*\.hex$' "$mime/globs2" || { echo "FAIL: *.hex is not Intel HEX"; failures=$((failures + 1)); }
grep -q '^Exec=.* %f$' "$1" || { echo "FAIL: $1 takes no file"; failures=$((failures + 1)); }
((failures == 0)) && echo "desktop entry, metainfo and MIME package are valid"
exit $((failures > 0))
