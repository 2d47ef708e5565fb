#!/bin/bash
# Plans the examples against their line and heliport with kestrava-plan (.plan missions,
# launched from HOME), then flies one target's mission in an autopilot's simulator with its
# fence twice at once: as written (stored as written, never breached, nothing said of the fence
# in flight) and with the fence made so that the flight leaves it. ArduCopter (fly_fence.py):
# the inclusion polygon shrunk to 0.3 of its size about the home; the autopilot reports the
# breach and leaves AUTO. PX4 (--firmware px4, fly_fence_px4.py; GF_ACTION 3): an exclusion
# square of 40 m across the mission's longest leg; PX4 reports the breach and returns.
#
#   fly_fence.sh PROGRAM TARGETS CONDUCTORS ZONES OUT FIRST_INSTANCE TARGET HOME
#                [--firmware px4] [OPTION...]
#
# Environment and exit status as for fly_examples.sh.
set -u
program=$1 targets=$2 conductors=$3 zones=$4 out=$5 first=$6 target=$7 home=$8
shift 8
firmware=ardupilot
if [[ ${1:-} == --firmware ]]; then
    firmware=$2
    shift 2
fi
harness=${KESTRAVA_SITL_HARNESS:-}
sitl=${KESTRAVA_SITL:-$HOME/.cache/kestrava-sitl}
px4=${KESTRAVA_PX4:-$HOME/.cache/kestrava-px4}
speedup=${KESTRAVA_SITL_SPEEDUP:-10}
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "sitl: $*"; exit 77; }
case $firmware in
ardupilot)
    [[ -x $sitl/ardupilot/build/sitl/bin/arducopter && -d $sitl/py ]] ||
        skip "no ArduPilot simulator found in $sitl (KESTRAVA_SITL), as ../shared/sitl/README.md says"
    [[ -f $harness/fly_mission.py ]] ||
        skip "no flight harness found at $harness/fly_mission.py (KESTRAVA_SITL_HARNESS)"
    fly=("$here/fly_fence.py" --speedup "$speedup") live=(--shrink 0.3)
    ;;
px4)
    [[ -x $px4/PX4-Autopilot/build/px4_sitl_default/bin/px4 && -d $sitl/py ]] ||
        skip "no PX4 simulator found in $px4 (KESTRAVA_PX4), as ../shared/sitl/README.md says"
    [[ -f $harness/fly_px4.py ]] ||
        skip "no flight harness found at $harness/fly_px4.py (KESTRAVA_SITL_HARNESS)"
    fly=("$here/fly_fence_px4.py" --speed "$speedup") live=(--block 40)
    ;;
*)
    echo "fly_fence.sh: unknown firmware $firmware" >&2; exit 2 ;;
esac

rm -rf "$out"
mkdir -p "$out/missions" || exit 1
if ! "$program" "$targets" -q -o "$out/routes.geojson" --firmware "$firmware" \
        --mission "$out/missions/{id}.plan" --conductors "$conductors" --no-fly "$zones" \
        --home "$home" "$@" 2> "$out/plan.txt"; then
    # Targets that fail by the line are expected; the flown one must have its mission.
    [[ -f $out/missions/$target.plan ]] || { echo "sitl: no mission for target $target:"; cat "$out/plan.txt"; exit 1; }
fi
plan=$out/missions/$target.plan
export KESTRAVA_SITL_HARNESS=$harness
"$python" "${fly[@]}" "$plan" --out "$out/as-written" --instance "$first" \
    > "$out/as-written.txt" 2>&1 &
written=$!
"$python" "${fly[@]}" "$plan" --out "$out/left" --instance $((first + 1)) "${live[@]}" \
    > "$out/left.txt" 2>&1 &
left=$!
wait $written; status_written=$?
wait $left; status_left=$?
# A PX4 flight not flown (its simulator stood still or would not arm) is flown once more.
if [[ $firmware == px4 ]] && (( status_written == 2 )); then
    cat "$out/as-written.txt"; echo "sitl: flying the fence as written once more"
    "$python" "${fly[@]}" "$plan" --out "$out/as-written" --instance $((first + 2)) \
        > "$out/as-written.txt" 2>&1
    status_written=$?
fi
if [[ $firmware == px4 ]] && (( status_left == 2 )); then
    cat "$out/left.txt"; echo "sitl: flying the fence left once more"
    "$python" "${fly[@]}" "$plan" --out "$out/left" --instance $((first + 3)) "${live[@]}" \
        > "$out/left.txt" 2>&1
    status_left=$?
fi
cat "$out/as-written.txt" "$out/left.txt"
(( status_written == 2 || status_left == 2 )) && { echo "sitl: a fence flight was not flown"; exit 1; }
(( status_written == 0 && status_left == 0 )) || exit 1
echo "sitl: the fence of target $target: stored, not breached as written, acted on when left"
