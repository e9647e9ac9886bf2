#!/usr/bin/env bash
# sferalo-map on a time-lapse, against what the machine can do without the
# conversion, in one run:
#  1. 100 frames 5500 x 5500 JPG -> 8192 x 4096 JPG, one circle, --jobs J:
#     sferalo-map's time against sferalo-clibench io, which reads the same
#     pictures with the same loader and writes the same map for each, J
#     frames at once (best of ROUNDS runs each, taken in turn).
#  2. Peak memory (GNU time's maximum resident size) of 1000 x 1000 frames
#     to 2048 x 1024 at several --jobs, and 20 against 500 frames.
#  3. Start-up: the whole process for one 1000 x 1000 picture against the
#     conversion's own milliseconds in its report (best of 5).
# Usage: bench/cli-timelapse.sh [BUILD_DIR]   (default build-rel, Release)
# The frames are rendered once into $SFERALO_BENCH_DIR (default
# /tmp/sferalo-cli-bench, ~3 GB with the maps); 16 distinct frames are
# linked under 100 names, since rendering is far slower than converting.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
work=${SFERALO_BENCH_DIR:-/tmp/sferalo-cli-bench}
rounds=${ROUNDS:-3}
jobs=${JOBS:-$(nproc)}
tools/install-deps.sh time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target sferalo-map sferalo-clibench >/dev/null
map="$build/bin/sferalo-map"
io="$build/bin/sferalo-clibench"
mkdir -p "$work"

# frames DIR DISTINCT TOTAL SIDE: DISTINCT rendered frames under TOTAL names.
frames() {
  local dir=$1 distinct=$2 total=$3 side=$4
  if [ ! -f "$dir/frame_$(printf %04d $((distinct - 1))).jpg" ]; then
    echo "rendering $distinct frames of $side x $side ..." >&2
    "$io" frames "$dir" "$distinct" "$side"
  fi
  for ((i = distinct; i < total; i++)); do
    ln -f "$dir/frame_$(printf %04d $((i % distinct))).jpg" "$dir/frame_$(printf %04d "$i").jpg"
  done
  ls "$dir"/frame_*.jpg | head -n "$total"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

frames "$work/big" 16 100 5500 >"$work/big.txt"
big="--center 2750,2750 --radius 2695 --distance 6.6 --size 8192x4096 --quality 85"
best_io=0 best_map=0
for ((r = 1; r <= rounds; r++)); do
  sync
  t=$("$io" io "$jobs" "$work/io-maps" "$work/big.txt" 2750,2750,2695 6.6 8192x4096 85 2>/dev/null)
  ((best_io == 0 || t < best_io)) && best_io=$t
  rm -rf "$work/maps"
  sync
  start=$(now_ms)
  # shellcheck disable=SC2086
  "$map" $big --list "$work/big.txt" --output "$work/maps" --name '{stem}' --jobs "$jobs" --quiet
  t=$(($(now_ms) - start))
  ((best_map == 0 || t < best_map)) && best_map=$t
  echo "round $r: read+write alone ${best_io} ms, sferalo-map ${t} ms (best so far)" >&2
done
echo "time-lapse 100 x 5500² JPG -> 8192 x 4096 JPG, --jobs $jobs:"
echo "  read+write alone ${best_io} ms, sferalo-map ${best_map} ms," \
  "ratio $(awk "BEGIN { printf \"%.2f\", $best_io / $best_map }")," \
  "$(awk "BEGIN { printf \"%.1f\", 100000 / $best_map }") frames/s"

frames "$work/small" 1 500 1000 >"$work/small500.txt"
head -n 20 "$work/small500.txt" >"$work/small20.txt"
small="--center 500,500 --radius 490 --distance 6.6"
peak() { # LIST JOBS -> MiB
  rm -rf "$work/small-maps"
  # shellcheck disable=SC2086
  /usr/bin/time -f %M "$map" $small --list "$1" --output "$work/small-maps" --name '{stem}' --jobs "$2" --quiet 2>&1 |
    awk '{ printf "%.0f", $1 / 1024 }'
}
echo "peak memory, 1000² -> 2048 x 1024:"
for j in 1 4 "$jobs"; do
  echo "  --jobs $j: 20 frames $(peak "$work/small20.txt" "$j") MiB, 500 frames $(peak "$work/small500.txt" "$j") MiB"
done

one="$work/small/frame_0000.jpg"
best_wall=0 best_conv=0
for ((r = 1; r <= 5; r++)); do
  start=$(now_ms)
  # shellcheck disable=SC2086
  "$map" $small "$one" --output "$work/one" --overwrite --jobs 1 --report "$work/one.jsonl"
  wall=$(($(now_ms) - start))
  conv=$(sed -n 's/.*"milliseconds":\([0-9]*\).*/\1/p' "$work/one.jsonl")
  if ((best_wall == 0 || wall - conv < best_wall - best_conv)); then best_wall=$wall best_conv=$conv; fi
done
echo "one 1000² picture: process ${best_wall} ms, conversion ${best_conv} ms, start-up and exit $((best_wall - best_conv)) ms"
