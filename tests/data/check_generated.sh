#!/usr/bin/env bash
# check_generated.sh PYTHON GENERATOR TABLE COMMITTED: the committed file must
# be exactly what the generator writes from the table of parts. Without the
# table (../shared beside the project) the check is skipped and says so,
# except in CI (CI=true), where that is a failure.
set -euo pipefail
python=$1 generator=$2 table=$3 committed=$4
if [[ ! -f "$table" ]]; then
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: CI=true, but the table of parts is missing: $table"
    exit 1
  fi
  echo "SKIPPED: the table of parts is not present: $table"
  exit 77
fi
if ! "$python" "$generator" "$table" | cmp - "$committed"; then
  echo "$committed is not what $(basename "$generator") writes from $table: regenerate it"
  exit 1
fi
