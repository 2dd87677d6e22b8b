# Sourced by the packaging checks: need_tools TOOL... returns when every tool
# is there; otherwise the check is skipped (exit 77, which CTest shows as
# skipped), except in CI (CI=true), where a missing tool is a failure.
need_tools() {
  local missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: missing ${missing[*]} (scripts/setup-deps.sh installs it)"
    exit 1
  fi
  echo "SKIPPED: missing ${missing[*]} (scripts/setup-deps.sh installs it)"
  exit 77
}
