#!/bin/bash
# Plans the examples against their line and heliport with kestrava-plan (.plan missions for
# ArduPilot, launched from HOME), then flies one target's mission in ArduCopter's simulator
# with its fence twice at once: as written (stored as written, never breached, nothing said of
# the fence in flight) and with its inclusion polygon shrunk to 0.3 of its size about the home
# (the autopilot reports the breach and leaves AUTO: the fence is live).
#
#   fly_fence.sh PROGRAM TARGETS CONDUCTORS ZONES OUT FIRST_INSTANCE TARGET HOME [OPTION...]
#
# Environment and exit status as for fly_examples.sh (ArduPilot only).
set -u
program=$1 targets=$2 conductors=$3 zones=$4 out=$5 first=$6 target=$7 home=$8
shift 8
harness=${KESTRAVA_SITL_HARNESS:-}
sitl=${KESTRAVA_SITL:-$HOME/.cache/kestrava-sitl}
speedup=${KESTRAVA_SITL_SPEEDUP:-10}
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "sitl: $*"; exit 77; }
[[ -x $sitl/ardupilot/build/sitl/bin/arducopter && -d $sitl/py ]] ||
    skip "no ArduPilot simulator found in $sitl (KESTRAVA_SITL), as ../shared/sitl/README.md says"
[[ -f $harness/fly_mission.py ]] ||
    skip "no flight harness found at $harness/fly_mission.py (KESTRAVA_SITL_HARNESS)"

rm -rf "$out"
mkdir -p "$out/missions" || exit 1
if ! "$program" "$targets" -q -o "$out/routes.geojson" --firmware ardupilot \
        --mission "$out/missions/{id}.plan" --conductors "$conductors" --no-fly "$zones" \
        --home "$home" "$@" 2> "$out/plan.txt"; then
    # Targets that fail by the line are expected; the flown one must have its mission.
    [[ -f $out/missions/$target.plan ]] || { echo "sitl: no mission for target $target:"; cat "$out/plan.txt"; exit 1; }
fi
plan=$out/missions/$target.plan
export KESTRAVA_SITL_HARNESS=$harness
"$python" "$here/fly_fence.py" "$plan" --out "$out/as-written" --instance "$first" \
    --speedup "$speedup" > "$out/as-written.txt" 2>&1 &
written=$!
"$python" "$here/fly_fence.py" "$plan" --out "$out/shrunk" --instance $((first + 1)) \
    --speedup "$speedup" --shrink 0.3 > "$out/shrunk.txt" 2>&1 &
shrunk=$!
wait $written; status_written=$?
wait $shrunk; status_shrunk=$?
cat "$out/as-written.txt" "$out/shrunk.txt"
(( status_written == 2 || status_shrunk == 2 )) && { echo "sitl: a fence flight was not flown"; exit 1; }
(( status_written == 0 && status_shrunk == 0 )) || exit 1
echo "sitl: the fence of target $target: stored, not breached as written, acted on when shrunk"
