#!/bin/bash
# Plans targets with kestrava-plan, flies each target's mission in an autopilot's own
# simulator through the shared flight harness, all at once, and judges the reports.
#
#   fly_examples.sh FIRMWARE PROGRAM TARGETS OUT FIRST_INSTANCE [KESTRAVA-PLAN OPTION...]
#
# FIRMWARE is ardupilot (ArduCopter SITL, fly_mission.py) or px4 (PX4's SIH quad, fly_px4.py);
# PROGRAM the kestrava-plan to run; TARGETS its input; OUT a folder made afresh for the routes,
# the missions and the reports; FIRST_INSTANCE the first simulator instance (one per mission,
# counting up: keep the ranges of tests that run at once apart). Further options go to
# kestrava-plan.
#
# Environment: KESTRAVA_SITL_HARNESS (the harness's folder), KESTRAVA_SITL and KESTRAVA_PX4
# (the simulators, as the harness's README says), KESTRAVA_SITL_SPEEDUP (default 10),
# KESTRAVA_SITL_JOBS (missions flown at once; default every one for ArduPilot, whose simulator
# keeps a quarter of a core busy, and 2 for PX4, whose simulator keeps two or three busy),
# KESTRAVA_PX4_WALL_LIMIT (wall-clock seconds a PX4 flight may take, default 600).
# Exit status: 0 when every mission passed every check, 1 when one did not, 77 when there is
# no simulator or harness to fly with (CTest counts that as skipped).
set -u
firmware=$1 program=$2 targets=$3 out=$4 first=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
harness=${KESTRAVA_SITL_HARNESS:-}
sitl=${KESTRAVA_SITL:-$HOME/.cache/kestrava-sitl}
px4=${KESTRAVA_PX4:-$HOME/.cache/kestrava-px4}
speedup=${KESTRAVA_SITL_SPEEDUP:-10}
# Wall-clock seconds a PX4 flight may take before its simulator counts as stood still.
px4_wall_limit=${KESTRAVA_PX4_WALL_LIMIT:-600}
python=/usr/bin/python3
[[ -x $python ]] || python=python3

skip() { echo "sitl: $*"; exit 77; }

case $firmware in
ardupilot)
    fly=$harness/fly_mission.py extension=waypoints jobs=${KESTRAVA_SITL_JOBS:-0}
    [[ -x $sitl/ardupilot/build/sitl/bin/arducopter && -d $sitl/py ]] ||
        skip "no ArduPilot simulator found in $sitl (KESTRAVA_SITL): build ArduCopter's SITL" \
             "there from ArduPilot's public sources (./waf configure --board sitl; ./waf copter)" \
             "with pymavlink in $sitl/py, as ../shared/sitl/README.md says"
    ;;
px4)
    fly=$harness/fly_px4.py extension=plan jobs=${KESTRAVA_SITL_JOBS:-2}
    [[ -x $px4/PX4-Autopilot/build/px4_sitl_default/bin/px4 && -d $sitl/py ]] ||
        skip "no PX4 simulator found in $px4 (KESTRAVA_PX4): build PX4's px4_sitl_default" \
             "there from PX4's public sources (make px4_sitl_default) with pymavlink in" \
             "$sitl/py, as ../shared/sitl/README.md says"
    ;;
*)
    echo "fly_examples.sh: unknown firmware $firmware" >&2; exit 2 ;;
esac
[[ -f $fly ]] || skip "no flight harness found at $fly (KESTRAVA_SITL_HARNESS)"

rm -rf "$out"
mkdir -p "$out/missions" "$out/flown" || exit 1
routes=$out/routes.geojson
if ! "$program" "$targets" -q -o "$routes" --firmware "$firmware" \
        --mission "$out/missions/{id}.$extension" "$@" 2> "$out/plan.txt"; then
    echo "sitl: kestrava-plan failed:"; cat "$out/plan.txt"; exit 1
fi
[[ -s $out/plan.txt ]] && cat "$out/plan.txt"

# The longest missions first, so that the last to finish is a short one.
mapfile -t missions < <(ls -S "$out"/missions/*."$extension" 2> /dev/null)
(( ${#missions[@]} )) || { echo "sitl: kestrava-plan wrote no mission"; exit 1; }
(( jobs > 0 )) || jobs=${#missions[@]}

fly_one() {  # MISSION INSTANCE
    local id
    id=$(basename "$1" ".$extension")
    if [[ $firmware == ardupilot ]]; then
        "$python" "$fly" "$1" --route "$routes" --target "$id" --instance "$2" \
            --speedup "$speedup" --out "$out/flown/$id" > "$out/flown/$id.txt" 2>&1
    else
        # PX4 numbers instance N's system N + 1, and the harness's link waits a minute for
        # system 1 before it takes whichever answers.
        "$python" "$here/fly_px4_limited.py" "$px4_wall_limit" "$fly" "$1" --route "$routes" \
            --target "$id" --instance "$2" --speed "$speedup" --param MAV_SYS_ID=1 \
            --out "$out/flown/$id" > "$out/flown/$id.txt" 2>&1
    fi
}

# Each mission on its own instance: an instance is not reused, so no port is still held.
flights=0
instance=$first
running=0
for mission in "${missions[@]}"; do
    if (( running == jobs )); then
        wait -n || flights=1
        running=$((running - 1))
    fi
    fly_one "$mission" "$instance" &
    instance=$((instance + 1))
    running=$((running + 1))
done
while (( running > 0 )); do
    wait -n || flights=1
    running=$((running - 1))
done

# A mission the simulator did not take (an upload that timed out on a busy machine, a simulator
# that did not start, for PX4 one whose simulated sensors timed out, before arming or in flight,
# as they do when the machine starves it, or whose simulator stood still) is flown once more, alone, on a fresh instance; a
# check that failed otherwise is never flown again.
not_flown() {  # ID
    if [[ $firmware == ardupilot ]]; then
        tail -n 1 "$out/flown/$1.txt" | grep -q ': not flown: '
    else
        grep -q '^ack: TIMEOUT\|^sitl: PX4 stood still' "$out/flown/$1.txt" ||
            "$python" "$here/sitl_reports.py" --not-flown "$out/flown/$1/report.json"
    fi
}
for mission in "${missions[@]}"; do
    id=$(basename "$mission" ".$extension")
    not_flown "$id" || continue
    echo "sitl: target $id was not flown as written (the simulator did not take it, or its" \
        "sensors timed out); flying it again"
    rm -rf "$out/flown/$id"
    fly_one "$mission" "$instance"
    instance=$((instance + 1))
done
if [[ $firmware == ardupilot ]]; then
    flights=0
    for mission in "${missions[@]}"; do
        tail -n 1 "$out/flown/$(basename "$mission" ".$extension").txt" | grep -q ' 0 failed$' ||
            flights=1
    done
fi

# fly_mission.py judges its flight itself (exit status 0 when every check passed); the
# reports add the flight times, and for PX4 the checks too.
for mission in "${missions[@]}"; do
    id=$(basename "$mission" ".$extension")
    [[ $firmware == ardupilot ]] && tail -n 1 "$out/flown/$id.txt"
done
"$python" "$here/sitl_reports.py" "$firmware" "$out/flown"
reports=$?
if [[ $firmware == ardupilot && $flights != 0 ]]; then
    for mission in "${missions[@]}"; do
        id=$(basename "$mission" ".$extension")
        tail -n 1 "$out/flown/$id.txt" | grep -q ' 0 failed$' ||
            echo "sitl: target $id failed a check of the harness: $out/flown/$id.txt says"
        grep -A 20 '^  failed checks' "$out/flown/$id.txt" | grep '^    - ' || true
    done
    exit 1
fi
exit $reports
