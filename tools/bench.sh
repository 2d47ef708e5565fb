#!/usr/bin/env bash
# Prints every planning-cost figure: builds a Release tree in build-bench, runs the benchmark
# program (planner steps, the tower route against its geodesic floor, allocations) and the terrain
# clearance benchmark (cost per route point, tile reads), then times
# the command-line host as a whole process on generated batches of tower targets, per output
# format, beside GDAL's ogr2ogr writing the very same route features into the same format.
# Extra arguments go to the benchmark program (for example --benchmark_filter=TowerRoute).
#
# Environment:
#   BATCH_SIZES    target counts to time (default "10000 100000"; add 1000000 for a national grid)
#   BATCH_FORMATS  output extensions (default "geojson gpkg csv fgb")
#   BATCH_BIG_FORMATS  formats timed at sizes above 100000 (default: geojson only, as the others
#                  take about ten minutes each there)
#   SKIP_PLANNER_BENCH=1  only the batches (no planner or terrain benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

build=build-bench
stripes=5
jobs=$(nproc)
sizes=${BATCH_SIZES:-"10000 100000"}
formats=${BATCH_FORMATS:-"geojson gpkg csv fgb"}
big_formats=${BATCH_BIG_FORMATS:-"geojson"}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_BUILD_TESTS=OFF \
  -DKESTRAVA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

if [ "${SKIP_PLANNER_BENCH:-0}" != 1 ]; then
  echo "== Planner benchmarks (Release) =="
  "$build/bin/kestrava-bench" "$@"
  echo
  echo "== Terrain clearance per route point (Release) =="
  "$build/bin/kestrava-terrain-bench"
  echo
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrava-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
plan="$build/bin/kestrava-plan"

# The layer creation options the program chooses for a format, so that ogr2ogr writes exactly
# the same text (full precision, geometry as WKT in CSV).
same_options() {
  case "$1" in
    geojson) echo "-lco SIGNIFICANT_FIGURES=17" ;;
    csv) echo "-lco GEOMETRY=AS_WKT" ;;
    *) echo "" ;;
  esac
}

driver_of() {
  case "$1" in
    geojson) echo GeoJSON ;; gpkg) echo GPKG ;; csv) echo CSV ;; fgb) echo FlatGeobuf ;;
    geojsonl) echo GeoJSONSeq ;; kml) echo LIBKML ;; gpx) echo GPX ;; *) echo "$1" ;;
  esac
}

# Runs a command, prints "seconds peak-MB" (wall time and peak resident memory).
measure() {
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %.0f\n", $1, $2 / 1024 }' "$work/time.txt"
}

row() {  # size format ours-s ours-MB floor-s floor-MB
  awk -v n="$1" -v f="$2" -v os="$3" -v om="$4" -v fs="$5" -v fm="$6" 'BEGIN {
    printf "| %s | %s | %.2f s | %s MB | %.2f s | %s MB | %.2f |\n", n, f, os, om, fs, fm, os / fs }'
}

echo "== Whole-program batches: tower targets, $stripes stripes each, $jobs threads =="
echo "(floor: ogr2ogr writing the same features into the same format from a FlatGeobuf copy)"
echo
echo "| targets | format | kestrava-plan | peak | ogr2ogr floor | peak | x floor |"
echo "|---:|---|---:|---:|---:|---:|---:|"
for size in $sizes; do
  input="$work/towers-$size.geojson"
  source="$work/routes-$size.fgb"
  "$build/bin/make-tower-targets" "$size" "$input" "$stripes"
  "$plan" -q "$input" -o "$source" -lco SPATIAL_INDEX=NO
  run_formats=$formats
  if [ "$size" -gt 100000 ]; then run_formats=$big_formats; fi
  for format in $run_formats; do
    ours="$work/ours.$format"
    floor="$work/floor.$format"
    read -r ours_s ours_mb < <(measure "$plan" -q "$input" -o "$ours")
    rm -rf "$ours"
    read -r floor_s floor_mb < <(measure ogr2ogr -f "$(driver_of "$format")" \
      $(same_options "$format") "$floor" "$source")
    rm -rf "$floor"
    row "$size" "$format" "$ours_s" "$ours_mb" "$floor_s" "$floor_mb"
    if [ "$format" = fgb ]; then
      read -r ours_s ours_mb < <(measure "$plan" -q "$input" -o "$ours" -lco SPATIAL_INDEX=NO)
      rm -rf "$ours"
      read -r floor_s floor_mb < <(measure ogr2ogr -f FlatGeobuf -lco SPATIAL_INDEX=NO \
        "$floor" "$source")
      rm -rf "$floor"
      row "$size" "fgb, -lco SPATIAL_INDEX=NO" "$ours_s" "$ours_mb" "$floor_s" "$floor_mb"
    fi
  done
  rm -f "$source"
done

first=$(awk '{ print $1 }' <<<"$sizes")
input="$work/towers-$first.geojson"
echo
echo "== Threads: $first targets, -j 1 against -j $jobs =="
for format in geojson fgb; do
  options=()
  if [ "$format" = fgb ]; then options=(-lco SPATIAL_INDEX=NO); fi
  read -r one_s one_mb < <(measure "$plan" -q -j 1 "$input" -o "$work/threads.$format" "${options[@]}")
  read -r all_s all_mb < <(measure "$plan" -q -j "$jobs" "$input" -o "$work/threads.$format" \
    "${options[@]}")
  awk -v f="$format" -v a="$one_s" -v b="$all_s" -v am="$one_mb" -v bm="$all_mb" -v j="$jobs" \
    'BEGIN { printf "%s: -j 1 %.2f s, %s MB; -j %d %.2f s, %s MB; speed-up %.2f\n",
             f, a, am, j, b, bm, a / b }'
done
