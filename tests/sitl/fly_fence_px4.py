#!/usr/bin/env python3
"""fly_fence_px4.py PLAN --out DIR [--instance N] [--speed N] [--block METRES]

Flies one .plan mission of kestrava-plan (written with --firmware px4) in PX4's SIH quad
together with its fence: the plan's "geoFence" polygons are uploaded with the mission protocol's
fence type (MAV_MISSION_TYPE_FENCE, one MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION/EXCLUSION
item per vertex, param1 the polygon's vertex count), read back and compared, then the mission is
uploaded and flown in mission mode, with GF_ACTION 3 (return) set at boot.

It uses the shared PX4 harness (fly_px4.py, beside the project) for its link, its recorder and
the mission upload, and adds the fence. PX4 refuses to fly a mission whose waypoints lie outside
its fence (and refuses, in flight, a fence that leaves the aircraft outside), so a fence shrunk
about the home never gets flown into: with --block the fence gets instead an exclusion square
METRES across the middle of the mission's longest leg between two waypoints, which no waypoint
lies in and the path crosses.

Checks, written to DIR/report.json and as lines "fence: ..." on standard output:
  stored    PX4 keeps every fence vertex as written (within 1.5e-7 degree)
  breach    without --block: nothing said about the fence (text or event) once armed, and
            the mission flown to its end in mission mode; with --block: PX4 says so and
            leaves the mission for return mode before the mission's end
Exit status 0 when every check passed, 1 when one failed, 2 when it could not be flown.
"""
import argparse
import json
import math
import os
import signal
import subprocess
import sys
import time

HARNESS = os.environ.get("KESTRAVA_SITL_HARNESS", "")
sys.path.insert(0, HARNESS)
try:
    import fly_px4 as fp  # noqa: E402  (the shared harness, used as it is)
except ImportError as e:
    print("fly_fence_px4.py: no PX4 harness at %s (%s)" % (HARNESS, e), file=sys.stderr)
    sys.exit(2)

mav = fp.mav
import fence_protocol as fence_link  # noqa: E402  (beside this script)
AUTOPILOT = 1            # PX4's component that holds the mission and the fence
# PX4's custom mode: main mode in bits 16-23, sub mode in 24-31.
MISSION_MODE = (4 << 16) | (4 << 24)
RETURN_MODE = (4 << 16) | (5 << 24)


class NotFlown(Exception):
    pass


def blocked(polygons, items, side):
    """The polygons and an exclusion square of `side` metres across the middle of the
    mission's longest leg between two waypoints: no waypoint lies in it, the path crosses it."""
    waypoints = [(it.x, it.y) for it in items if it.command == mav.MAV_CMD_NAV_WAYPOINT]
    legs = list(zip(waypoints, waypoints[1:]))
    if not legs:
        raise NotFlown("the mission has no leg between two waypoints")
    a, b = max(legs, key=lambda leg: fp.fm.hdist(leg[0][0], leg[0][1], leg[1][0], leg[1][1]))
    lat, lon = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
    half_lat = side / 2 / 111195.0
    half_lon = half_lat / math.cos(math.radians(lat))
    square = [[lat - half_lat, lon - half_lon], [lat - half_lat, lon + half_lon],
              [lat + half_lat, lon + half_lon], [lat + half_lat, lon - half_lon]]
    return polygons + [{"inclusion": False, "polygon": square, "version": 1}]


def start_px4(home, args, run_dir):
    """PX4's SIH quad at the plan's home, as fly_px4.py starts it, with GF_ACTION 3 (return)."""
    env = dict(os.environ)
    env.update({"PX4_SYS_AUTOSTART": "10040", "PX4_SIM_SPEED_FACTOR": str(args.speed),
                "PX4_HOME_LAT": "%.8f" % home[0], "PX4_HOME_LON": "%.8f" % home[1],
                "PX4_HOME_ALT": "%.3f" % home[2],
                "PX4_PARAM_TRIG_MODE": "4", "PX4_PARAM_TRIG_INTERFACE": "3",
                "PX4_PARAM_COM_RC_IN_MODE": "4", "PX4_PARAM_NAV_RCL_ACT": "0",
                "PX4_PARAM_GF_ACTION": "3", "PATH": "/usr/bin:/bin",
                # PX4 numbers instance N's system N + 1; the link here talks to system 1.
                "PX4_PARAM_MAV_SYS_ID": "1"})
    log = open(os.path.join(run_dir, "px4.log"), "w")
    work = os.path.join(run_dir, "run")
    os.makedirs(work, exist_ok=True)
    return subprocess.Popen([fp.PX4, "-d", "-i", str(args.instance), "-w", work,
                             os.path.join(fp.BUILD, "etc")], cwd=work, env=env, stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            preexec_fn=os.setpgrp)


def stop_px4(proc):
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def connect(args):
    time.sleep(3)
    conn = fp.mavutil.mavlink_connection("udpout:127.0.0.1:%d" % (18570 + args.instance),
                                         source_system=255, source_component=190)
    rec = fp.Rec(conn)
    deadline = time.time() + 60
    while time.time() < deadline:
        m = rec.recv({"HEARTBEAT"}, timeout=1)
        if m is not None and m.get_srcSystem() == 1 and m.type != mav.MAV_TYPE_GCS:
            conn.target_system = 1
            break
    else:
        raise NotFlown("no heartbeat from PX4")
    # Only what the checks need, at rates a Python reader keeps up with.
    for mid in (30, 31, 83, 85, 32, 36, 65, 331, 230, 241, 74, 147):
        rec.command(mav.MAV_CMD_SET_MESSAGE_INTERVAL, [mid, -1], timeout=1)
    rec.command(mav.MAV_CMD_SET_MESSAGE_INTERVAL, [33, 100000])
    deadline = time.time() + 120
    while rec.home is None and time.time() < deadline:
        rec.command(mav.MAV_CMD_REQUEST_MESSAGE, [242])
        rec.recv(None, timeout=1)
    if rec.home is None:
        raise NotFlown("PX4 set no home")
    deadline = time.time() + 10    # the commander's arming checks settle
    while time.time() < deadline:
        rec.recv(None, timeout=0.5)
    return rec


def arm_in_mission_mode(rec):
    for _ in range(20):
        rec.command(mav.MAV_CMD_DO_SET_MODE, [mav.MAV_MODE_FLAG_CUSTOM_MODE_ENABLED, 4, 4])
        if rec.command(mav.MAV_CMD_COMPONENT_ARM_DISARM, [1]) == mav.MAV_RESULT_ACCEPTED:
            return
        rec.recv(None, timeout=1)
    said = [t["text"] for t in rec.texts] + [e["text"] for e in rec.events]
    raise NotFlown("could not arm in mission mode: %s" % sorted(set(said)))


def fly(args, items, home, fence, run_dir):
    proc = start_px4(home, args, run_dir)
    try:
        rec = connect(args)
        sent = fence_link.fence_items(mav, fence)
        # The mission first, then its fence, as ground stations send them: PX4 checks the
        # mission's waypoints against the fence it holds.
        ack, _ = fp.upload(rec, items)
        fence_ack = fence_link.upload_fence(mav, rec.c, rec.recv, AUTOPILOT, sent)
        stored = fence_link.stored_differences(
            sent, fence_link.download_fence(mav, rec.c, rec.recv, AUTOPILOT))
        if ack != "MAV_MISSION_ACCEPTED" or fence_ack != "MAV_MISSION_ACCEPTED":
            raise NotFlown("fence %s, mission %s: %s" % (fence_ack, ack,
                                                       [t["text"] for t in rec.texts[-5:]]))
        arm_in_mission_mode(rec)
        t_arm = rec.t
        said_before, events_before = len(rec.texts), len(rec.events)
        modes, last_current = [], None
        limit = args.time_limit
        wall_deadline = time.time() + args.wall_limit
        while rec.t - t_arm < limit and rec.t_disarmed is None:
            rec.recv(None, timeout=0.5)
            if proc.poll() is not None:
                raise NotFlown("px4 exited during the flight")
            # PX4's lockstepped simulator now and then stops dead, its simulated time still.
            if time.time() > wall_deadline:
                raise NotFlown("PX4 stood still: %g s of wall-clock time" % args.wall_limit)
            if not modes or modes[-1] != rec.mode:
                modes.append(rec.mode)
            if rec.mode == MISSION_MODE and rec.current:
                last_current = rec.current[-1]["seq"]
        texts = ["%.1f %s" % (t["t"], t["text"]) for t in rec.texts[said_before:]
                 if "fence" in t["text"].lower()]
        texts += ["%.1f %s" % (e["t"], e["text"]) for e in rec.events[events_before:]
                  if "fence" in e["text"].lower()]
        navs = [it.seq for it in items if it.command in fp.fm.NAV_COMMANDS]
        return {"stored": stored,
                "modes": ["0x%08x" % m for m in modes if m is not None],
                "left_for_return": RETURN_MODE in modes,
                "last_mission_item": last_current, "last_nav_item": navs[-1] if navs else None,
                "landed": rec.t_disarmed is not None, "fence_texts": texts,
                "vertices": len(sent), "polygons": len(fence)}
    finally:
        stop_px4(proc)


def judge(report, block):
    checks = [("stored", not report["stored"], "; ".join(report["stored"]) or
               "%d polygons, %d vertices kept as written" % (report["polygons"], report["vertices"]))]
    said = "texts %s, modes %s, mission to item %s of %s" % (
        report["fence_texts"], report["modes"], report["last_mission_item"],
        report["last_nav_item"])
    if block:
        # The breach is acted on when PX4 turns for home before the mission's last item.
        acted = report["left_for_return"] and report["fence_texts"] and \
            report["last_mission_item"] is not None and \
            report["last_mission_item"] < report["last_nav_item"]
        checks.append(("breach", bool(acted), said))
    else:
        whole = report["last_mission_item"] is not None and \
            report["last_mission_item"] >= report["last_nav_item"] - 1
        checks.append(("breach", not report["fence_texts"] and whole and report["landed"], said))
    return checks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("plan")
    parser.add_argument("--out", required=True)
    parser.add_argument("--instance", type=int, default=0)
    parser.add_argument("--speed", type=float, default=10)
    parser.add_argument("--block", type=float, help="metres")
    parser.add_argument("--time-limit", type=float, default=1800, help="simulated seconds")
    parser.add_argument("--wall-limit", type=float, default=600, help="wall-clock seconds")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(args.plan) as f:
        fence = json.load(f)["geoFence"]["polygons"]
    try:
        items, home, _ = fp.load_plan(args.plan)
        if not fence:
            raise NotFlown("the plan has no fence")
        if args.block:
            fence = blocked(fence, items, args.block)
        report = fly(args, items, home, fence, os.path.abspath(args.out))
    except NotFlown as e:
        print("fence: %s: not flown: %s" % (args.plan, e))
        return 2
    checks = judge(report, args.block)
    report["checks"] = [{"check": c, "ok": ok, "what": what} for c, ok, what in checks]
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    for c, ok, what in checks:
        print("fence: %s %s: %s" % (c, "ok" if ok else "FAILED", what))
    failed = sum(1 for _, ok, _ in checks if not ok)
    print("fence: %s: %d checks, %d failed" % (args.plan, len(checks), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
