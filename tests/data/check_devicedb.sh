#!/usr/bin/env bash
# check_devicedb.sh PYTHON RELEASE_DIR TABLE COMMITTED: the committed device
# database table must be exactly what data/gen_devicedb.py writes from the
# vendor's release (the newest msp-debug-stack-*.tar.gz in RELEASE_DIR) and
# the table of parts. Without them the check is skipped and says so, except
# in CI (CI=true), where that is a failure.
set -euo pipefail
python=$1 release_dir=$2 table=$3 committed=$4
generator=$(dirname "$0")/../../data/gen_devicedb.py
release=$(ls "$release_dir"/msp-debug-stack-*.tar.gz 2>/dev/null | sort | tail -n 1 || true)
for needed in "$release" "$table"; do
  if [[ -z "$needed" || ! -f "$needed" ]]; then
    if [[ "${CI:-}" == true ]]; then
      echo "FAIL: CI=true, but the vendor's release or the table of parts is missing: ${needed:-$release_dir}"
      exit 1
    fi
    echo "SKIPPED: the vendor's release or the table of parts is not present: ${needed:-$release_dir}"
    exit 77
  fi
done
if ! "$python" "$generator" "$release" "$table" | cmp - "$committed"; then
  echo "$committed is not what gen_devicedb.py writes from $release: regenerate it"
  exit 1
fi
