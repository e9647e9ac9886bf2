#!/usr/bin/env bash
# One picture, the whole job side by side: a 5500 x 5500 PNG globe picture
# to an 8192 x 4096 PNG map, sferalo-map against gdalwarp -multi -r near
# (all cores, PNG out), best of ROUNDS runs each, taken in turn.
# The picture is a rendered globe (sferalo-clibench frames) made PNG by
# gdal_translate; sferalo-map's perspective model and GDAL's near-side
# perspective (+proj=nsper, placed by a world file) see the same globe from
# 6.6 radii, so both make the same map (both sampling the nearest pixel;
# SFERALO_RESAMPLE=adaptive times sferalo-map's default instead).
# Usage: bench/cli-single.sh [BUILD_DIR]   (default build-rel, Release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
work=${SFERALO_BENCH_DIR:-/tmp/sferalo-single-bench}
rounds=${ROUNDS:-5}
tools/install-deps.sh gdal-bin
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target sferalo-map sferalo-clibench >/dev/null
mkdir -p "$work"
cd "$work"

# The renderer's centre 2750 is 2749.5 counted from the top-left pixel's centre.
side=5500 centre=2750 pixel=2749.5 radius=2695 distance=6.6
if [ ! -f picture.png ]; then
  echo "rendering a $side x $side globe ..." >&2
  "$OLDPWD/$build/bin/sferalo-clibench" frames frames 1 "$side"
  gdal_translate -q -of PNG frames/frame_0000.jpg picture.png
fi
# The disk's radius in nsper metres is R sqrt((d - 1) / (d + 1)).
R=6370997
awk -v R=$R -v d=$distance -v r=$radius -v c=$centre 'BEGIN {
  s = R * sqrt((d - 1) / (d + 1)) / r
  printf "%.12g\n0\n0\n%.12g\n%.12g\n%.12g\n", s, -s, (0.5 - c) * s, (c - 0.5) * s }' >picture.wld
h=$(awk -v R=$R -v d=$distance 'BEGIN { printf "%.12g", (d - 1) * R }')

now_ms() { echo $(($(date +%s%N) / 1000000)); }
map="$OLDPWD/$build/bin/sferalo-map"
best_ours=0 best_gdal=0
for ((r = 1; r <= rounds; r++)); do
  rm -rf maps gdal.png
  sync
  start=$(now_ms)
  "$map" --model perspective --resample ${SFERALO_RESAMPLE:-nearest} --center $pixel,$pixel --radius $radius --distance $distance \
    --size 8192x4096 --format png --output maps --quiet picture.png
  t=$(($(now_ms) - start))
  ((best_ours == 0 || t < best_ours)) && best_ours=$t
  sync
  start=$(now_ms)
  gdalwarp -q -multi -wo NUM_THREADS=ALL_CPUS -r near -s_srs "+proj=nsper +h=$h +R=$R +lat_0=0 +lon_0=0" \
    -t_srs "+proj=longlat +R=$R" -te -180 -90 180 90 -ts 8192 4096 -of PNG picture.png gdal.png
  t=$(($(now_ms) - start))
  ((best_gdal == 0 || t < best_gdal)) && best_gdal=$t
  echo "round $r: sferalo-map ${best_ours} ms, gdalwarp ${best_gdal} ms (best so far)" >&2
done
echo "one 5500² PNG -> 8192 x 4096 PNG, whole process, best of $rounds ($(nproc) cores):"
echo "  sferalo-map ${best_ours} ms, gdalwarp -multi -r near ${best_gdal} ms," \
  "ratio $(awk "BEGIN { printf \"%.1f\", $best_gdal / $best_ours }")"
