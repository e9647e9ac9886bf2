#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite three ways:
# a normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh cmake make g++ qtbase5-dev libbenchmark-dev fontconfig zlib1g-dev \
  clang-14 libclang-rt-14-dev parallel

jobs=$(nproc)
here=$(pwd)

echo "== normal build"
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON
cmake --build build-tests -j"$jobs"
(cd build-tests && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

# The first sanitizer report ends the process (abort, so that a child program
# the tests start counts as crashed too). Leaks are checked; only what Qt and
# fontconfig keep for the whole process is suppressed.
echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON \
  -DSFERALO_SANITIZE=ON -DSFERALO_BENCH=OFF
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions=$here/fuzz/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

# New inputs go to build-fuzz/corpus, failing ones to build-fuzz/findings;
# the seeds are written afresh each time. fuzz/README.md tells how to fuzz
# for longer.
echo "== fuzz targets"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSFERALO_FUZZ=ON -DSFERALO_TESTS=OFF -DSFERALO_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzz_picture fuzz_ini fuzz_seeds
rm -rf build-fuzz/seeds build-fuzz/findings
build-fuzz/fuzz/fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/findings
for target in picture ini; do
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/fuzz_$target.log"
  echo "-- fuzz_$target"
  if ! QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/fuzz_$target" "build-fuzz/corpus/$target" \
      "build-fuzz/seeds/$target" -dict="fuzz/$target.dict" -max_total_time="${SFERALO_FUZZ_SECONDS:-20}" \
      -rss_limit_mb=4096 -timeout=30 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "fuzz_$target failed: the input is in build-fuzz/findings/, the whole log in $log" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|Done |stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
done
echo "== all passed"
