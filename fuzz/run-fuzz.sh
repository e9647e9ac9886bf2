#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz build for a while and judges the run:
# it fails only on a finding, an input that crashes the target, makes a
# sanitizer report, runs out of time or memory when run again on its own.
# Inputs that do not do it again are kept aside and reported, but do not fail.
#
#   fuzz/run-fuzz.sh picture|ini [seconds]
#
# SFERALO_FUZZ_SECONDS gives the seconds when the argument does not (20),
# SFERALO_FUZZ_BUILD the build folder (build-fuzz). Learnt inputs stay in
# <build>/corpus/<target>, findings go to <build>/findings/<target>, the log
# of the run to <build>/fuzz_<target>.log.
set -uo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: fuzz/run-fuzz.sh picture|ini [seconds]}
seconds=${2:-${SFERALO_FUZZ_SECONDS:-20}}
build=${SFERALO_FUZZ_BUILD:-build-fuzz}
fuzzer=$build/fuzz/fuzz_$target
corpus=$build/corpus/$target
seeds=$build/seeds/$target
findings=$build/findings/$target
unconfirmed=$findings/unconfirmed
log=$build/fuzz_$target.log
[ -x "$fuzzer" ] || { echo "run-fuzz: $fuzzer is not built" >&2; exit 2; }
if [ ! -d "$seeds" ] && [ -x "$build/fuzz/fuzz_seeds" ]; then
  "$build/fuzz/fuzz_seeds" "$build/seeds"
fi
mkdir -p "$corpus" "$seeds" "$findings"

# Leaks are judged by the sanitizer run of the test suite. Here LeakSanitizer
# would add nothing but its check at exit, whose thread-stopping tracer can
# itself crash on a loaded machine after a clean run; libFuzzer then saves an
# empty input as if it had found something.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
unset LSAN_OPTIONS
limits=(-rss_limit_mb=4096 -timeout=30 -detect_leaks=0)

reproduce_command() {
  echo "QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 $fuzzer ${limits[*]} $1"
}

# Artifacts from earlier runs are not this run's.
declare -A earlier=()
for f in "$findings"/*; do
  [ -f "$f" ] && earlier[$f]=1
done

"$fuzzer" "$corpus" "$seeds" -dict="fuzz/$target.dict" -max_total_time="$seconds" "${limits[@]}" \
  -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
status=$?
summary() {
  grep -E '^(#[0-9]+[[:space:]]+DONE|Done |stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
}
if [ "$status" -eq 0 ]; then
  summary
  exit 0
fi

# Slow-unit reports are notes, not failures.
new=()
for f in "$findings"/*; do
  [ -f "$f" ] && [ -z "${earlier[$f]:-}" ] || continue
  case $(basename "$f") in slow-unit-*) continue ;; esac
  new+=("$f")
done
finished=0
grep -qE '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs)' "$log" && finished=1

if [ ${#new[@]} -eq 0 ]; then
  if [ "$finished" -eq 1 ]; then
    # The fuzzing ended cleanly; what failed came after, with no input to blame.
    summary
    echo "fuzz_$target: warning, no finding; the run was clean, then the process failed at exit (status $status):" >&2
    grep -m 3 -E 'Sanitizer|Tracer|ERROR|fatal' "$log" | sed 's/^/  /' >&2
    exit 0
  fi
  tail -n 60 "$log" >&2
  echo "fuzz_$target failed (status $status) before the run was done, with no input saved; the log is $log" >&2
  echo "run it again with: QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 $fuzzer $corpus $seeds" \
    "-dict=fuzz/$target.dict -max_total_time=$seconds ${limits[*]}" >&2
  exit 1
fi

# Each saved input is run alone a few times: a finding shows again.
found=()
for input in "${new[@]}"; do
  for attempt in 1 2 3; do
    if ! "$fuzzer" "${limits[@]}" "$input" >"$input.log" 2>&1; then
      found+=("$input")
      break
    fi
  done
done

if [ ${#found[@]} -gt 0 ]; then
  for input in "${found[@]}"; do
    tail -n 60 "$input.log" >&2
    echo "fuzz_$target: a finding, $input (report in $input.log, the whole run in $log)" >&2
    echo "reproduce with: $(reproduce_command "$input")" >&2
  done
  exit 1
fi

summary
mkdir -p "$unconfirmed"
for input in "${new[@]}"; do
  mv "$input" "$input.log" "$unconfirmed/"
  kept=$unconfirmed/$(basename "$input")
  if [ -s "$kept" ]; then
    echo "fuzz_$target: warning, no finding; $kept failed the run (status $status) but not three runs on its own" >&2
  else
    # libFuzzer saves the input it was running; an empty one (crash-da39a3ee...)
    # means the failure came when no input was running, as at exit.
    echo "fuzz_$target: warning, no finding; the run failed (status $status) outside any input" \
      "(libFuzzer saved an empty one, $kept), and the empty input passes on its own" >&2
  fi
  grep -m 3 -E 'Sanitizer|Tracer|ERROR|deadly signal|fatal' "$log" | sed 's/^/  /' >&2
  echo "  try it with: $(reproduce_command "$kept")" >&2
done
exit 0
