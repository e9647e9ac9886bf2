#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite four ways:
# a normal build, the Release build that run.sh makes (debug lines compiled
# out), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh cmake make g++ qtbase5-dev qttranslations5-l10n libjpeg62-turbo-dev libbenchmark-dev fontconfig zlib1g-dev util-linux \
  libdeflate-dev libturbojpeg0-dev libpng-dev pkg-config python3-pil \
  clang-14 libclang-rt-14-dev parallel libproj-dev gdal-bin desktop-file-utils appstream dpkg-dev man-db

jobs=$(nproc)

# ctest on the offscreen platform, every test's output shown when it fails.
run_suite() {
  local dir=$1
  shift
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" "$@")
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
# process is suppressed. Every process, children included, writes what the
# sanitizers say into build-asan/sanitizer-reports/report.<program>.<pid>,
# where a finding is told from a failure of LeakSanitizer's own machinery.
echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFERALO_QUIET=OFF -DSFERALO_TESTS=ON \
  -DSFERALO_SANITIZE=ON -DSFERALO_BENCH=OFF
cmake --build build-asan -j"$jobs"

# This LeakSanitizer misreads the thread-local storage of a library that
# comes later with dlopen, as libjpeg does under Qt's JPEG plugin, and its
# tracer then crashes at exit ("Tracer caught signal 11"), more often on a
# loaded machine. Loaded at start, such libraries are read right: the ones
# Qt's image and offscreen plugins bring, unless the programs link them.
tls_libraries() {
  local plugins linked lib
  plugins=$(qmake -query QT_INSTALL_PLUGINS 2>/dev/null) || return 0
  linked=$(ldd build-asan/bin/sferalo-convert) || return 0
  for lib in $(ldd "$plugins"/imageformats/*.so "$plugins"/platforms/libqoffscreen.so 2>/dev/null |
               awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u); do
    grep -qF "$lib" <<<"$linked" && continue
    if readelf -lW "$lib" 2>/dev/null | grep -q '^ *TLS '; then
      echo "$lib"
    fi
  done
}
preload=$(tls_libraries | paste -sd: -)
reports=$(pwd)/build-asan/sanitizer-reports
run_sanitized() {
  rm -rf "$reports"
  mkdir -p "$reports"
  local log=log_path=$reports/report:log_exe_name=1
  LD_PRELOAD=$preload \
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:verify_asan_link_order=0:$log \
    LSAN_OPTIONS=suppressions=$(pwd)/fuzz/lsan.supp \
    UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:$log \
    run_suite build-asan "$@"
}
reports_saying() {
  grep -lE "$1" "$reports"/report.* 2>/dev/null || true
}
# Any report fails the stage, also one from a child whose test let it pass.
sanitizer_verdict() {
  local found f
  found=$(reports_saying 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|UndefinedBehaviorSanitizer')
  [ -z "$found" ] && return
  for f in $found; do
    echo "-- $f" >&2
    head -n 80 "$f" >&2
  done
  echo "== sanitizer findings, reports in $reports" >&2
  exit 1
}
# Tests that failed only by the machinery run again, twice at most.
status=0
run_sanitized || status=$?
sanitizer_verdict
for attempt in 1 2; do
  [ "$status" -ne 0 ] || break
  broken=$(reports_saying 'LeakSanitizer has encountered a fatal error|Tracer caught signal')
  [ -n "$broken" ] || exit "$status"
  for f in $broken; do
    echo "LeakSanitizer's machinery failed, not a finding ($f):" >&2
    grep -m 2 -E 'Tracer caught signal|fatal error' "$f" | sed 's/^/  /' >&2
  done
  echo "-- the failed tests again" >&2
  status=0
  run_sanitized --rerun-failed || status=$?
  sanitizer_verdict
done
[ "$status" -eq 0 ] || exit "$status"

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
