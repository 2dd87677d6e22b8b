#!/usr/bin/env bash
# Every test: the full build with CTest (console, simulator, file formats,
# QtTest suites offscreen), every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzzer for a short bounded time.
#   FUZZ_SECONDS=N  seconds per fuzzer (default 30; 0 skips fuzzing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-30}"
passed=0

# Runs CTest in the given build folder and adds its count to the total.
run_ctest() {
  local build="$1"; shift
  local log="$build/ctest-summary.log"
  (cd "$build" && "$@" ctest --output-on-failure -j"$jobs" --timeout 900) | tee "$log"
  local n
  n="$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  passed=$((passed + ${n:-0}))
}

"$root/scripts/setup-deps.sh"

# The vendor's library, built from its source release beside the project,
# for the tests that hold our programs and simulator against it. Built once
# per build folder; without the release those tests skip (fail under CI=true).
vendor_archive="$root/../shared/vendor/msp-debug-stack-3.15.1.1.tar.gz"
vendor_prefix="$root/build-vendor"
vendor_library=""
if [[ -f "$vendor_archive" ]]; then
  if [[ ! -f "$vendor_prefix/lib/zelkon/libmsp430.so" ]]; then
    echo "== The vendor's library from its source release"
    bash "$root/scripts/build-vendor-library.sh" "$vendor_archive" \
      --prefix "$vendor_prefix" --work "$vendor_prefix/work"
  fi
  vendor_library="$vendor_prefix/lib/zelkon/libmsp430.so"
else
  echo "SKIPPED: the vendor's source release is not present ($vendor_archive)"
fi

echo "== Build and test"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZELKON_VENDOR_LIBRARY="$vendor_library" >/dev/null
cmake --build "$root/build" -j"$jobs"
run_ctest "$root/build" env QT_QPA_PLATFORM=offscreen

# Write protection and folder permissions do not bind root, so their tests
# skip there (CI runs as root). They run once more as a user of their own,
# from a copy of the test program that user can reach wherever the tree is.
if [[ "$(id -u)" == 0 ]]; then
  echo "== Permission tests as an unprivileged user"
  id zelkontest >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin zelkontest
  unprivileged="$(mktemp -d)"
  cp "$root/build/bin/test_common" "$unprivileged/"
  chmod 755 "$unprivileged" "$unprivileged/test_common"
  (cd "$unprivileged" && TMPDIR=/tmp setpriv --reuid=zelkontest --regid=zelkontest --init-groups \
     ./test_common --gtest_filter='*SaveFailure*' --gtest_brief=1) | tee "$unprivileged/log"
  n="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$unprivileged/log" | tail -n 1)"
  passed=$((passed + ${n:-0}))
  rm -rf "$unprivileged"
fi

echo "== Tests under ASan and UBSan (the GUI suites included)"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZELKON_SANITIZE=ON \
      -DZELKON_BUILD_GUI=ON -DZELKON_BUILD_BENCH=OFF -DZELKON_VENDOR_LIBRARY="$vendor_library" >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
run_ctest "$root/build-asan" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

if [[ "$fuzz_seconds" != 0 ]]; then
  echo "== Fuzzers, ${fuzz_seconds}s each"
  "$root/fuzz/run_fuzzers.sh" "$fuzz_seconds"
fi
echo "== All tests passed"
echo "tests: ${passed} passed, 0 failed"
