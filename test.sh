#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite four ways:
# a normal build, the Release build that run.sh makes (debug lines compiled
# out), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh cmake make g++ qtbase5-dev libbenchmark-dev fontconfig zlib1g-dev util-linux \
  clang-14 libclang-rt-14-dev parallel libproj-dev gdal-bin

jobs=$(nproc)

# ctest on the offscreen platform, every test's output shown when it fails.
run_suite() {
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
}

echo "== normal build"
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON
cmake --build build-tests -j"$jobs"
run_suite build-tests

# The configuration of run.sh, which users run; only the benchmark is left out.
echo "== release build"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSFERALO_QUIET=ON -DSFERALO_TESTS=ON -DSFERALO_BENCH=OFF
cmake --build build-release -j"$jobs"
run_suite build-release

# The first sanitizer report ends the process (abort, so that a child program
# the tests start counts as crashed too). Leaks are judged here (the fuzz
# runs leave them out); only what Qt and fontconfig keep for the whole
# process is suppressed.
echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON \
  -DSFERALO_SANITIZE=ON -DSFERALO_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$(pwd)/fuzz/lsan.supp \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
  run_suite build-asan

# fuzz/run-fuzz.sh fails a target only on an input that fails again when run
# alone, and then prints how to run it. New inputs go to build-fuzz/corpus;
# the seeds and findings are made afresh each time. fuzz/README.md tells how
# to fuzz for longer.
echo "== fuzz targets"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSFERALO_FUZZ=ON -DSFERALO_TESTS=OFF -DSFERALO_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzz_picture fuzz_ini fuzz_seeds
rm -rf build-fuzz/seeds build-fuzz/findings
build-fuzz/fuzz/fuzz_seeds build-fuzz/seeds
failed=()
for target in picture ini; do
  echo "-- fuzz_$target"
  fuzz/run-fuzz.sh "$target" "${SFERALO_FUZZ_SECONDS:-20}" || failed+=("fuzz_$target")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
echo "== all passed"
