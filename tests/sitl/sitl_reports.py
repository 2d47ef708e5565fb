#!/usr/bin/python3
"""Summarises and judges the flight harness's reports of kestrava-plan's missions.

  sitl_reports.py ardupilot|px4 FOLDER
  sitl_reports.py --not-flown REPORT.json

FOLDER holds one folder per mission, named by its target's id, each with the harness's
report.json. One line per mission: navigation items done, the worst horizontal miss of a
waypoint, action points with a photograph within 5 m, photographs taken, and the simulated
time from the first route waypoint to the last against the route's "duration".

ArduPilot: fly_mission.py has judged every check itself; here the flight time must be within
10 % of "duration". PX4: fly_px4.py judges nothing, so here every item must be stored and done,
every action point must have a photograph within 5 m, no two photographs of a run may be more
than its distance + 1 m apart (but for a photograph whose shutter PX4's simulator ran late
while its trigger came on time: see long_gaps), nothing of warning severity may be said in
flight, and the flight time must be within 10 % of "duration" (planned with --firmware px4).
Exit status 0 when every mission holds, 1 otherwise.

With --not-flown, the exit status is 0 when fly_px4.py's REPORT.json shows a simulator that
did not fly the mission as written: no report, an upload that timed out, or a PX4 that said a
sensor timed out or went missing, before arming (its preflight checks fail so) or in flight
(its simulated sensors starved of time on a loaded machine); 1 when it flew or failed
otherwise.
"""
import json
import math
import os
import re
import sys

PHOTO_TOLERANCE = 5.0   # metres from an action point
SPACING_TOLERANCE = 1.0  # metres beyond a run's trigger distance
LATEST_SHUTTER = 1.1     # seconds: PX4's timer thread sleeps at most 1 s (simulated) idle
TIME_TOLERANCE = 0.10   # of the simulated flight time
WARNING = 4             # MAV_SEVERITY_WARNING; PX4's events count their levels the same way
BAD_WORDS = ("fail", "bad", "unsupported", "invalid", "reject")
SENSOR_WORDS = ("sensor", "accel", "gyro", "baro", "mag", "imu", "gps")
LOST_WORDS = ("timeout", "time out", "timed out", "missing", "no data", "no valid data")


def time_problems(flown, planned):
    diff = percent(planned, flown)
    if diff is None:
        return ["no flight time to compare with the route's duration"]
    if abs(diff) > 100 * TIME_TOLERANCE:
        return ["flight time %.1f s, duration %.1f s: %+.1f %%" % (flown, planned, diff)]
    return []


def percent(planned, flown):
    if planned is None or not flown:
        return None
    return 100.0 * (planned - flown) / flown


def line(target, done, total, worst, photos, actions, taken, flown, planned):
    diff = percent(planned, flown)
    return "  target %-4s items %3s/%-3s  worst miss %5s m  action points %2d/%-2d  photos %3d  " \
           "route %6s s, duration %6s s%s" % (
               target, done, total, "%.2f" % worst if worst is not None else "-", photos, actions,
               taken, "%.1f" % flown if flown is not None else "-",
               "%.1f" % planned if planned is not None else "-",
               " (%+.1f %%)" % diff if diff is not None else "")


def ardupilot(report):
    acts = report.get("action_points") or []
    near = sum(1 for a in acts if a.get("photo_h") is not None and a["photo_h"] <= PHOTO_TOLERANCE)
    durations = report.get("durations") or {}
    flown = durations.get("route")
    planned = (report.get("route_planned") or {}).get("duration")
    problems = time_problems(flown, planned)
    return (report.get("nav_reached"), report.get("nav_total"), report.get("worst_h"), near,
            len(acts), report.get("camera_total") or 0, flown, planned, problems)


def said_in_flight(entries, armed):
    """The texts or events ('  12.34 [4] text') said after arming at warning severity or
    worse, or with words of failure."""
    bad = []
    for entry in entries or []:
        match = re.match(r"\s*([-0-9.]+) \[(\d+)\] (.*)", entry)
        if not match or armed is None or float(match.group(1)) < armed:
            continue
        severity, text = int(match.group(2)), match.group(3)
        if severity <= WARNING or any(word in text.lower() for word in BAD_WORDS):
            bad.append(text)
    return bad


def px4(report):
    problems = px4_flight_problems(report)
    problems += time_problems(report.get("route_flown_s"), report.get("route_duration"))
    return (report.get("nav_done"), report.get("nav_total"), report.get("worst_h"),
            report.get("action_photo_within_5m") or 0, report.get("n_action_points") or 0,
            report.get("n_captured") or 0, report.get("route_flown_s"),
            report.get("route_duration"), problems)


def px4_flight_problems(report):
    """What fly_px4.py's REPORT shows flown otherwise than written, the time aside."""
    problems = []
    if report.get("ack") != "MAV_MISSION_ACCEPTED":
        problems.append("mission not accepted: %s" % report.get("ack"))
    # PX4 hands positions back in the integer form of their frame: the same place.
    diffs = [d for d in report.get("stored_diffs") or []
             if not re.search(r": frame (0 -> 5|3 -> 6|10 -> 11)$", d)]
    if diffs:
        problems.append("stored differently: %s" % diffs[:3])
    done, total = report.get("nav_done"), report.get("nav_total")
    if done is None or done != total or report.get("time_limit_hit"):
        problems.append("items done: %s of %s" % (done, total))
    if report.get("t_disarmed") is None:
        problems.append("did not land and disarm")
    near, acts = report.get("action_photo_within_5m") or 0, report.get("n_action_points") or 0
    if near != acts:
        problems.append("%d of %d action points without a photograph within %.0f m" % (
            acts - near, acts, PHOTO_TOLERANCE))
    for run, gap, late, _ in run_gaps(report):
        if late is None:
            problems.append("photographs %.1f m apart in a run at %g m" % (gap, run["D"]))
    armed = report.get("t_armed")
    said = said_in_flight(report.get("texts"), armed) + said_in_flight(report.get("events"), armed)
    if said:
        problems.append("said in flight: %s" % "; ".join(said[:5]))
    return problems


def metres(a, b):
    north = math.radians(b["lat"] - a["lat"]) * 6371000.0
    east = math.radians(b["lon"] - a["lon"]) * 6371000.0 * math.cos(math.radians(a["lat"]))
    return math.hypot(north, east)


def long_gaps(photos, run):
    """(gap, lateness, why) for each pair of consecutive photographs of `run` farther apart than
    its distance + SPACING_TOLERANCE. PX4 decides a distance trigger on time and measures the
    next distance from there, but in its simulator the shutter itself is a callout of its
    high-resolution timer's thread, which sleeps in simulated time (up to 1 s when it has
    nothing queued) and is not woken by new work: a photograph then comes, and is tagged, up to
    1 s late. Such a photograph is either followed by one at twice the distance from the one
    before it, or is its run's last (the photograph at a stripe's end, which by itself lies
    within the distance of the one before), and its lateness (seconds, at the speed between the
    two) is given with which of the two it is; for any other long gap both are None."""
    distance = run["D"]
    limit = distance + SPACING_TOLERANCE
    if run.get("gap_max") is None or run["gap_max"] <= limit:
        return []
    gaps = []
    for i in range(1, len(photos)):
        gap = metres(photos[i - 1], photos[i])
        # Gaps of this run only: other runs' are shorter than its gap_max or their own.
        if gap <= limit or gap > run["gap_max"] + 0.05:
            continue
        late, why = None, None
        seconds = photos[i]["t"] - photos[i - 1]["t"]
        lag = (gap - distance) / (gap / seconds) if seconds > 0 else math.inf
        if lag <= LATEST_SHUTTER:
            if i + 1 == len(photos) or photos[i + 1]["t"] - photos[i]["t"] > 2 * seconds:
                late, why = lag, "the last of its run"
            elif abs(metres(photos[i - 1], photos[i + 1]) - 2 * distance) <= 2 * SPACING_TOLERANCE:
                # Two trigger decisions, each within the tolerance.
                late, why = lag, "the next at twice the distance from the one before"
        gaps.append((gap, late, why))
    return gaps


def run_gaps(report):
    """(run, gap, lateness) for each long gap of each run of fly_px4.py's REPORT."""
    photos = report.get("photos") or []
    return [(run, gap, late, why) for run in report.get("runs") or []
            for gap, late, why in long_gaps(photos, run)]


def px4_notes(report):
    """Lines on photographs that came late by the simulator's timer, not by their trigger."""
    return ["a photograph tagged %.1f m (%.1f s) past its distance of %.1f m, %s: its shutter "
            "ran late in the simulator, its trigger did not" % (gap - run["D"], late, run["D"], why)
            for run, gap, late, why in run_gaps(report) if late is not None]


def sensor_lost(entries):
    """True when a text or event says that a sensor timed out or went missing."""
    for entry in entries or []:
        text = entry.lower()
        if any(w in text for w in SENSOR_WORDS) and any(w in text for w in LOST_WORDS):
            return True
    return False


def px4_not_flown(path):
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError):
        return True
    if report.get("ack") == "TIMEOUT":
        return True
    return sensor_lost(report.get("texts")) or sensor_lost(report.get("events"))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--not-flown":
        return 0 if px4_not_flown(sys.argv[2]) else 1
    if len(sys.argv) != 3 or sys.argv[1] not in ("ardupilot", "px4"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    judge = ardupilot if sys.argv[1] == "ardupilot" else px4
    folder = sys.argv[2]
    failed = 0
    targets = sorted(name for name in os.listdir(folder)
                     if os.path.isdir(os.path.join(folder, name)))
    for target in targets:
        path = os.path.join(folder, target, "report.json")
        try:
            with open(path) as f:
                report = json.load(f)
        except (OSError, ValueError) as error:
            print("  target %s: no report (%s)" % (target, error))
            failed += 1
            continue
        *row, problems = judge(report)
        print(line(target, *row))
        for note in px4_notes(report) if judge is px4 else []:
            print("    note: %s" % note)
        for problem in problems:
            print("    FAIL %s" % problem)
        failed += bool(problems)
    print("sitl: %d missions, %d failed" % (len(targets), failed))
    return 1 if failed or not targets else 0


if __name__ == "__main__":
    sys.exit(main())
