#!/usr/bin/env bash
# The built man pages render without a single warning of man or groff, at
# the width of a terminal.
#   check_man_pages.sh PAGE...
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tool_or_skip.sh"
need_tools man groff

# A locale the machine lacks would make man warn about that instead.
export LC_ALL=C.UTF-8
failures=0
for page in "$@"; do
  for width in 80 60; do
    warnings="$(MANWIDTH=$width man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
    if [[ -n "$warnings" ]]; then
      echo "FAIL: $page at $width columns:"
      echo "$warnings"
      failures=$((failures + 1))
    fi
  done
  # Every page has the sections a user looks for.
  text="$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "FAIL: $page has no $section section"; failures=$((failures + 1)); }
  done
done
((failures == 0)) && echo "$# man pages render cleanly"
exit $((failures > 0))
