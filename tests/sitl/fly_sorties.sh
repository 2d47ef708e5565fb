#!/bin/bash
# Plans a line of targets in sorties with kestrava-plan, flies each sortie's mission in an
# autopilot's simulator through the shared flight harness, all at once, and checks that each
# flew as written, landed within its battery's budget and took the time planned: the simulated
# time from arming to disarming against the sortie's "budget" and within 3 % (ArduCopter) or
# 10 % (PX4) of its "duration".
#
#   fly_sorties.sh PROGRAM TARGETS OUT FIRST_INSTANCE SORTIES [--firmware px4]
#                  [--hill LON LAT HALF_WIDTH HEIGHT] [KESTRAVA-PLAN OPTION...]
#
# SORTIES is the number of sorties the options must make. --firmware px4 flies .plan missions
# written for PX4 in its SIH quad (fly_px4.py) instead of .waypoints in ArduCopter's SITL
# (fly_mission.py). With --hill the targets are planned with --dem over flat ground (400 m)
# with a square hill HALF_WIDTH metres either side of LON, LAT, HEIGHT metres high
# (ridge_dem.py), which a sortie's transit is raised over. Environment and exit status as for
# fly_examples.sh.
set -u
program=$1 targets=$2 out=$3 first=$4 expected=$5
shift 5
firmware=ardupilot
if [[ ${1:-} == --firmware ]]; then
    firmware=$2
    shift 2
fi
hill=()
if [[ ${1:-} == --hill ]]; then
    hill=("$2" "$3" "$4" "$5")
    shift 5
fi
here=$(cd "$(dirname "$0")" && pwd)
harness=${KESTRAVA_SITL_HARNESS:-}
sitl=${KESTRAVA_SITL:-$HOME/.cache/kestrava-sitl}
px4=${KESTRAVA_PX4:-$HOME/.cache/kestrava-px4}
speedup=${KESTRAVA_SITL_SPEEDUP:-10}
px4_wall_limit=${KESTRAVA_PX4_WALL_LIMIT:-600}
python=/usr/bin/python3
[[ -x $python ]] || python=python3

skip() { echo "sitl: $*"; exit 77; }
case $firmware in
ardupilot)
    fly=$harness/fly_mission.py extension=waypoints
    [[ -x $sitl/ardupilot/build/sitl/bin/arducopter && -d $sitl/py ]] ||
        skip "no ArduPilot simulator found in $sitl (KESTRAVA_SITL), as ../shared/sitl/README.md says"
    ;;
px4)
    fly=$harness/fly_px4.py extension=plan
    [[ -x $px4/PX4-Autopilot/build/px4_sitl_default/bin/px4 && -d $sitl/py ]] ||
        skip "no PX4 simulator found in $px4 (KESTRAVA_PX4), as ../shared/sitl/README.md says"
    ;;
*)
    echo "fly_sorties.sh: unknown firmware $firmware" >&2; exit 2 ;;
esac
[[ -f $fly ]] || skip "no flight harness found at $fly (KESTRAVA_SITL_HARNESS)"

rm -rf "$out"
mkdir -p "$out/missions" "$out/flown" || exit 1
routes=$out/routes.geojson
if (( ${#hill[@]} )); then
    "$python" "$here/ridge_dem.py" "$out/hill.asc" "${hill[@]}" || exit 1
    set -- --dem "$out/hill.asc" "$@"
fi
if ! "$program" "$targets" -q -o "$routes" --firmware "$firmware" \
        --mission "$out/missions/s{sortie}.$extension" "$@" 2> "$out/plan.txt"; then
    echo "sitl: kestrava-plan failed:"; cat "$out/plan.txt"; exit 1
fi
mapfile -t missions < <(ls "$out"/missions/s*."$extension" 2> /dev/null)
if (( ${#missions[@]} != expected )); then
    echo "sitl: kestrava-plan wrote ${#missions[@]} sortie missions, not $expected"; exit 1
fi

fly_one() {  # MISSION INSTANCE
    local name
    name=$(basename "$1" ".$extension")
    if [[ $firmware == ardupilot ]]; then
        "$python" "$fly" "$1" --instance "$2" --speedup "$speedup" \
            --out "$out/flown/$name" > "$out/flown/$name.txt" 2>&1
    else
        # PX4 numbers instance N's system N + 1, and the harness's link waits a minute for
        # system 1 before it takes whichever answers.
        "$python" "$here/fly_px4_limited.py" "$px4_wall_limit" "$fly" "$1" --instance "$2" \
            --speed "$speedup" --param MAV_SYS_ID=1 --out "$out/flown/$name" \
            > "$out/flown/$name.txt" 2>&1
    fi
}
instance=$first
pids=()
for mission in "${missions[@]}"; do
    fly_one "$mission" "$instance" &
    pids+=($!)
    instance=$((instance + 1))
done
# fly_mission.py's own verdict counts every check; the judgement below picks its checks.
for pid in "${pids[@]}"; do wait "$pid"; done
if [[ $firmware == ardupilot ]]; then
    for mission in "${missions[@]}"; do
        tail -n 1 "$out/flown/$(basename "$mission" .waypoints).txt"
    done
else
    # A PX4 whose simulated sensors timed out (starved of time on a loaded machine), or whose
    # simulator stood still, did not fly the mission as written: flown once more, alone, on a
    # fresh instance.
    for mission in "${missions[@]}"; do
        name=$(basename "$mission" .plan)
        grep -q '^sitl: PX4 stood still' "$out/flown/$name.txt" ||
            "$python" "$here/sitl_reports.py" --not-flown "$out/flown/$name/report.json" ||
            continue
        echo "sitl: sortie $name was not flown as written (its sensors timed out, or its" \
            "simulator stood still); flying it again"
        rm -rf "$out/flown/$name"
        fly_one "$mission" "$instance"
        instance=$((instance + 1))
    done
fi

# Each sortie's simulated flight against its budget and within 3 % of its planned duration, and
# the
# harness's checks that hold for a mission of several targets: accepted and stored as written,
# every waypoint reached, nothing alarming said, disarmed at the end. The others (the order of
# items reached, photographs counted a stripe, the zoom of the last target) are shown, not
# judged. The harness measures a waypoint's altitude where the track passes closest to it, which
# for a waypoint directly above or below the next (a move straight up or down) is anywhere on
# the move: such a waypoint is judged from the track instead, reached when the track passes
# within 1 m of it horizontally and 3 m vertically.
"$python" - "$routes" "$out/flown" "$out/missions" "$firmware" "$here" <<'PY'
import json, math, os, re, sys
routes, flown, missions, firmware = sys.argv[1:5]
sys.path.insert(0, sys.argv[5])
import sitl_reports  # noqa: E402
JUDGED = {"accepted", "stored", "wp_h", "wp_v", "statustext", "disarmed", "px4"}
# Of the simulated flight time: ArduCopter's model holds within 3 %, PX4's within 10 %.
TIME_TOLERANCE = 0.03 if firmware == "ardupilot" else 0.10
NAV_WAYPOINT = 16


def metres(lat1, lon1, lat2, lon2):
    north = math.radians(lat2 - lat1) * 6371000.0
    east = math.radians(lon2 - lon1) * 6371000.0 * math.cos(math.radians((lat1 + lat2) / 2))
    return math.hypot(north, east)


def waypoints(path):
    """NAV_WAYPOINT items of a QGC WPL 110 file: seq -> (lat, lon, alt)."""
    points = {}
    with open(path) as f:
        for line in f.read().splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) >= 11 and int(cols[3]) == NAV_WAYPOINT:
                points[int(cols[0])] = tuple(float(c) for c in cols[8:11])
    return points


def reached_on_a_vertical_move(check, points, track):
    """True for a failed altitude check of a waypoint stacked over its neighbour that the
    track did pass through."""
    match = re.match(r"item (\d+) ", check["what"])
    if check["kind"] != "wp_v" or not match or int(match.group(1)) not in points:
        return False
    seqs = sorted(points)
    at = seqs.index(int(match.group(1)))
    lat, lon, alt = points[seqs[at]]
    neighbours = [points[seqs[i]] for i in (at - 1, at + 1) if 0 <= i < len(seqs)]
    if not any(metres(lat, lon, n[0], n[1]) < 0.1 and abs(n[2] - alt) >= 0.5
               for n in neighbours):
        return False
    return any(metres(lat, lon, s[1], s[2]) <= 1.0 and abs(s[3] - alt) <= 3.0 for s in track)
sorties = [f["properties"] for f in json.load(open(routes))["features"]
           if f["properties"].get("budget") is not None]
bad = 0
for s in sorties:
    report = os.path.join(flown, "s%d" % s["sortie"], "report.json")
    try:
        flight = json.load(open(report))
        if firmware == "ardupilot":
            flew = flight["durations"]["arm_to_disarm"]
            failed = [c for c in flight["checks"] if not c["ok"]]
            points = waypoints(os.path.join(missions, "s%d.waypoints" % s["sortie"]))
            track = flight.get("track") or []
        else:
            # From arming to disarming in PX4's own (simulated) time.
            flew = flight["t_disarmed"] - flight["t_armed"]
            failed = [{"kind": "px4", "what": problem}
                      for problem in sitl_reports.px4_flight_problems(flight)]
            for note in sitl_reports.px4_notes(flight):
                print("sitl: sortie %d: note: %s" % (s["sortie"], note))
            points, track = {}, []
    except (OSError, KeyError, TypeError, ValueError):
        flew, failed, points, track = None, [], {}, []
    for check in [c for c in failed if reached_on_a_vertical_move(c, points, track)]:
        print("sitl: sortie %d: %s: on a move straight up or down, and the track passes "
              "through it" % (s["sortie"], check["what"].split(":")[0]))
        failed.remove(check)
    for check in failed:
        print("sitl: sortie %d: %s check: %s" % (s["sortie"], "a" if check["kind"] in JUDGED
                                                else "not judged, a", check["what"]))
    fits = flew is not None and flew <= s["budget"]
    off = None if not flew else (s["duration"] - flew) / flew
    timed = off is not None and abs(off) <= TIME_TOLERANCE
    bad += not fits or not timed or any(c["kind"] in JUDGED for c in failed)
    print("sitl: sortie %d (targets %s): flew %s s, planned %.1f s (%s), budget %.1f s%s%s" %
          (s["sortie"], s["targets"], flew, s["duration"],
           "-" if off is None else "%+.1f %%" % (100 * off), s["budget"],
           "" if fits else ": NOT WITHIN THE BUDGET",
           "" if timed else ": NOT WITHIN %.0f %% OF THE DURATION" % (100 * TIME_TOLERANCE)))
sys.exit(1 if bad or not sorties else 0)
PY
exit $?
