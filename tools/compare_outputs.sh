#!/usr/bin/env bash
# Runs two builds of kestrava-plan on the same inputs and options and compares everything they
# produce: every routes format, every mission format and firmware, waylines, sorties, the
# picture, standard error and the exit code. Files are compared byte for byte; only what must
# differ between two runs is normalised (GeoPackages are compared through `ogrinfo -al`, archives
# through their members' bytes).
#
#   tools/compare_outputs.sh BEFORE_BIN_DIR AFTER_BIN_DIR
#
# Each BIN_DIR is a build directory (holding bin/kestrava-plan) or the directory of
# the program itself. Exit status 0 when both builds agree everywhere, 1 otherwise (with a diff
# of each difference), 2 for a usage error.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BEFORE_BIN_DIR AFTER_BIN_DIR" >&2
  exit 2
fi

repo=$(cd "$(dirname "$0")/.." && pwd)

program_in() {
  for candidate in "$1/bin/kestrava-plan" "$1/kestrava-plan"; do
    if [ -x "$candidate" ]; then
      (cd "$(dirname "$candidate")" && echo "$(pwd)/kestrava-plan")
      return 0
    fi
  done
  echo "$0: no kestrava-plan in $1" >&2
  return 1
}

before=$(program_in "$1") || exit 2
after=$(program_in "$2") || exit 2
work=$(mktemp -d)
# KEEP_COMPARE=1 keeps the runs' folders for a look.
[ "${KEEP_COMPARE:-}" = 1 ] && echo "runs kept in $work" || trap 'rm -rf "$work"' EXIT

towers="$repo/examples/towers.geojson"
line="$repo/tests/data/sorties/towers.geojson"
far_site="$repo/tests/data/sorties/far_site.geojson"

# A DEM around the sortie line: a ridge rising to the north-east, so that some flights are
# raised and some fail their clearance.
make_dem() {
  local asc="$work/dem.asc"
  awk 'BEGIN {
    print "ncols 120"; print "nrows 80"; print "xllcorner 10.99"; print "yllcorner 47.99";
    print "cellsize 0.0005";
    for (r = 0; r < 80; ++r) { row = "";
      for (c = 0; c < 120; ++c) row = row " " (380 + c * 0.9 + (79 - r) * 0.6);
      print row }
  }' >"$asc"
  gdal_translate -q -a_srs EPSG:4326 -of GTiff "$asc" "$work/dem.tif" >/dev/null
}
make_dem
dem="$work/dem.tif"

# name|output file(s) named in the arguments|arguments (the output names are relative, so that
# the messages of both runs read alike)
cases=(
  "routes_geojson|-o r.geojson $towers"
  "routes_gpkg|-o r.gpkg $towers"
  "routes_kml|-o r.kml $towers"
  "routes_kmz|-o r.kmz $towers"
  "routes_gpx|-o r.gpx $towers"
  "routes_csv|-o r.csv $towers"
  "routes_fgb|-o r.fgb $towers"
  "routes_shapefile|-o shp -f \"ESRI Shapefile\" $towers"
  "svg|-o r.geojson --svg r.svg $towers"
  "verbose|-v -o r.geojson $towers"
  "plan_ardupilot|-o r.geojson --mission m_{id}.plan $towers"
  "plan_px4|-o r.geojson --firmware px4 --mission m_{id}.plan $towers"
  "waypoints_ardupilot|-o r.geojson --mission m_{id}.waypoints $towers"
  "waypoints_px4|-o r.geojson --firmware px4 --mission m_{id}.waypoints $towers"
  "one_plan|-o r.geojson --where \"name = 'tower 0'\" --mission all.plan $line"
  "waylines|-o r.geojson --mission w_{id}.kmz $towers"
  "waylines_m3e|-o r.geojson --aircraft m3e --mission w_{id}.kmz $towers"
  "max_speed|-o r.geojson --max-speed 8 --mission m_{id}.plan $towers"
  "sorties_gpkg|-o r.gpkg --endurance 1200 $line"
  "sorties_geojson_svg|-o r.geojson --svg r.svg --endurance 1200 $line"
  "sorties_plan|-o r.geojson --endurance 1200 --mission s_{sortie}.plan $line"
  "sorties_px4|-o r.geojson --endurance 1200 --firmware px4 --mission s_{sortie}.waypoints $line"
  "sorties_waylines|-o r.geojson --endurance 1200 --mission s_{sortie}.kmz $line"
  "sorties_home|-o r.geojson --endurance 1200 --home 11.0,47.995,400 --mission s_{sortie}.plan $line"
  "sorties_sites|-o r.gpkg --endurance 1200 --launch-sites $far_site --mission s_{sortie}.plan $line"
  "sorties_small_battery|-o r.geojson --endurance 200 $line"
  "sorties_few_items|-o r.geojson --endurance 3600 --max-mission-items 5 --mission s_{sortie}.plan $line"
  "sorties_shapefile|-o shp -f \"ESRI Shapefile\" --endurance 1200 $line"
  "dem|-o r.gpkg --dem $dem --mission m_{id}.plan $line"
  "dem_svg|-o r.geojson --dem $dem --min-clearance 60 --svg r.svg $line"
  "dem_sorties|-o r.gpkg --dem $dem --endurance 1200 --mission s_{sortie}.plan --svg r.svg $line"
  "dem_sorties_ellipsoid|-o r.geojson --dem $dem --altitude-reference ellipsoid --endurance 1200 $line"
  "no_match|-o r.geojson --where \"name = 'none'\" $towers"
  "refused_same|-o in.geojson in.geojson"
  "help|--help"
  "usage_error|--home 200,0 $towers"
)

# Writes a comparable form of every file that a run left in its folder.
normalise() {
  local dir=$1 out=$2
  : >"$out"
  (cd "$dir" && find . -type f | LC_ALL=C sort) | while read -r file; do
    local path="$dir/$file"
    printf '\n== %s\n' "$file" >>"$out"
    case "$file" in
      *.gpkg)
        ogrinfo -ro -al -q "$path" 2>&1 | sed "s|$dir/||g" >>"$out" ;;
      *.kmz)
        unzip -Z1 "$path" | LC_ALL=C sort | while read -r member; do
          echo "-- $member" >>"$out"
          # A wayline's creation time is the run's.
          unzip -p "$path" "$member" |
            sed -E 's|<wpml:(create\|update)Time>[0-9]+<|<wpml:\1Time>TIME<|' >>"$out"
        done ;;
      *)
        cat "$path" >>"$out" ;;
    esac
  done
}

differences=0
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  arguments=${entry#*|}
  for side in before after; do
    program=$before
    [ "$side" = after ] && program=$after
    dir="$work/$side/$name"
    mkdir -p "$dir"
    (cd "$dir" && cp "$towers" in.geojson && eval "\"$program\" -j 4 $arguments" >stdout.txt 2>stderr.txt
     echo "exit $?" >exit.txt)
    normalise "$dir" "$work/$side/$name.txt"
  done
  if ! diff -a -u "$work/before/$name.txt" "$work/after/$name.txt" >"$work/$name.diff"; then
    echo "DIFFERENT: $name"
    head -n 40 "$work/$name.diff"
    differences=$((differences + 1))
  else
    echo "same: $name ($(grep -c '^== ' "$work/after/$name.txt" || true) files, $(cat "$work/after/$name/exit.txt"))"
  fi
done

if [ "$differences" -gt 0 ]; then
  echo "$differences of ${#cases[@]} runs differ"
  exit 1
fi
echo "all ${#cases[@]} runs agree"
