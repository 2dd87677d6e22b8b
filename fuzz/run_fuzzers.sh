#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs each for SECONDS seconds
# (default 30). Fails when a harness finds a crash, a leak or a sanitizer
# report; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build-fuzz"
jobs="${ZELKON_JOBS:-2}"

# The libraries get coverage instrumentation too, so the fuzzer sees into
# the readers, not only the harness.
cmake -S "${root}" -B "${build}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DZELKON_BUILD_FUZZ=ON -DZELKON_SANITIZE=ON \
  -DZELKON_BUILD_GUI=ON -DZELKON_BUILD_TESTS=OFF -DZELKON_BUILD_BENCH=OFF >/dev/null

harnesses=(fuzz_read_intelhex fuzz_read_titxt fuzz_read_binary fuzz_read_elf fuzz_device_database fuzz_settings fuzz_bsl_frames)
cmake --build "${build}" -j"${jobs}" --target "${harnesses[@]}"

mkdir -p "${build}/artifacts"
status=0
for harness in "${harnesses[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the repo stay as they are.
  work="${build}/corpus/${harness}"
  mkdir -p "${work}"
  echo "== ${harness}: ${seconds} s"
  # The dialog's harness counts no leaks: Qt and the font system keep
  # caches across inputs and until exit.
  leaks=1
  [[ "${harness}" == fuzz_settings ]] && leaks=0
  mkdir -p "${root}/fuzz/corpus/${harness}"
  if ! ASAN_OPTIONS="detect_leaks=${leaks}" "${build}/bin/${harness}" "${work}" "${root}/fuzz/corpus/${harness}" \
      -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -detect_leaks="${leaks}" \
      -print_final_stats=1 -artifact_prefix="${build}/artifacts/${harness}-" \
      >"${build}/${harness}.log" 2>&1; then
    echo "FAILED: ${harness} (log: ${build}/${harness}.log)"
    tail -n 40 "${build}/${harness}.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "${build}/${harness}.log" | tail -n 2 || true
  fi
done
exit "${status}"
