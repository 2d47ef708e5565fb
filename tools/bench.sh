#!/usr/bin/env bash
# Prints every planning-cost figure: builds a Release tree in build-bench, runs the benchmark
# program (planner steps, the tower route against its geodesic floor, allocations), then times
# the command-line host as a whole process on a generated batch of tower targets, beside GDAL's
# ogr2ogr reading and writing the same data. Extra arguments go to the benchmark program
# (for example --benchmark_filter=TowerRoute).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

build=build-bench
targets=10000
stripes=5
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_BUILD_TESTS=OFF \
  -DKESTRAVA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== Planner benchmarks (Release) =="
"$build/bin/kestrava-bench" "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/towers.geojson"
routes="$work/routes.geojson"
"$build/bin/make-tower-targets" "$targets" "$input" "$stripes"

plan_cmd="$build/bin/kestrava-plan $input -o $routes"
copy_cmd="ogr2ogr -f GeoJSON $work/copy.geojson $input"
copy_routes_cmd="ogr2ogr -f GeoJSON $work/routes-copy.geojson $routes"
# The routes file that the third command copies must exist before it is timed.
$plan_cmd

echo
echo "== Whole-program batch: $targets tower targets, $stripes stripes each =="
echo "input:  $(du -h "$input" | cut -f1) GeoJSON; routes written: $(du -h "$routes" | cut -f1)"
echo "1. kestrava-plan: read the targets, plan every route, write the routes as GeoJSON"
echo "2. ogr2ogr: copy the targets file to GeoJSON (plain reading and writing of the input)"
echo "3. ogr2ogr: copy the routes file to GeoJSON (plain reading and writing of the output)"

if command -v hyperfine >/dev/null; then
  results="$work/batch.json"
  hyperfine --style basic --warmup 1 --runs 3 \
    --prepare "rm -f $work/copy.geojson $work/routes-copy.geojson" \
    --export-json "$results" \
    -n "kestrava-plan" "$plan_cmd" \
    -n "ogr2ogr targets" "$copy_cmd" \
    -n "ogr2ogr routes" "$copy_routes_cmd"
  # Mean seconds of each command, in the order above.
  mapfile -t means < <(grep -o '"mean": *[0-9.eE+-]*' "$results" | sed 's/.*: *//')
  awk -v plan="${means[0]}" -v copy="${means[1]}" -v copyRoutes="${means[2]}" -v n="$targets" \
    'BEGIN {
       printf "\nkestrava-plan   %7.3f s  %7.1f us per target  %5.1f x ogr2ogr on the targets\n",
              plan, plan / n * 1e6, plan / copy
       printf "ogr2ogr targets %7.3f s  %7.1f us per target\n", copy, copy / n * 1e6
       printf "ogr2ogr routes  %7.3f s  %7.1f us per target  %5.2f x kestrava-plan\n",
              copyRoutes, copyRoutes / n * 1e6, copyRoutes / plan
     }'
else
  for cmd in "$plan_cmd" "$copy_cmd" "$copy_routes_cmd"; do
    rm -f "$work/copy.geojson" "$work/routes-copy.geojson"
    echo "$cmd"
    /usr/bin/time -f "  %e s elapsed, %U s user, %M KB peak memory" $cmd
  done
fi
