#!/usr/bin/env python3
"""fly_fence.py PLAN --out DIR [--instance N] [--speedup N] [--shrink F]

Flies one .plan mission of kestrava-plan in ArduCopter's simulator together with its fence:
the plan's "geoFence" polygons are uploaded with the fence protocol (MAV_MISSION_TYPE_FENCE,
one MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION/EXCLUSION item per vertex, param1 the polygon's
vertex count), read back and compared, the fence is enabled (FENCE_ENABLE 1, FENCE_TYPE 4: the
polygons, FENCE_ACTION 1: return or land), then the mission is uploaded and flown in AUTO.

It uses the shared flight harness (fly_mission.py, beside the project) for the simulator, the
link and the mission upload, and adds the fence. With --shrink F the inclusion polygon is drawn
F times its size about the home before it is uploaded, so that the flight leaves it.

Checks, written to DIR/report.json and as lines "fence: ..." on standard output:
  stored    the autopilot keeps every fence vertex as written (within 1e-7 degree)
  breach    without --shrink: no breach (FENCE_STATUS) and no text about the fence once armed
            (the fence's parameters are set by PARAM_SET before arming); with it:
            the autopilot reports a breach and acts on it (leaves AUTO)
Exit status 0 when every check passed, 1 when one failed, 2 when it could not be flown.
"""
import argparse
import json
import os
import sys
import tempfile
import time

HARNESS = os.environ.get("KESTRAVA_SITL_HARNESS", "")
sys.path.insert(0, HARNESS)
try:
    import fly_mission as fm  # noqa: E402  (the shared harness, used as it is)
except ImportError as e:
    print("fly_fence.py: no flight harness at %s (%s)" % (HARNESS, e), file=sys.stderr)
    sys.exit(2)

mav = fm.mav
import fence_protocol as fence_link  # noqa: E402  (beside this script)
AUTO = 3


def shrunk(polygons, home, factor):
    out = []
    for polygon in polygons:
        if polygon["inclusion"]:
            polygon = dict(polygon, polygon=[[home[0] + factor * (lat - home[0]),
                                              home[1] + factor * (lon - home[1])]
                                             for lat, lon in polygon["polygon"]])
        out.append(polygon)
    return out


def set_parameters(rec, params):
    """PARAM_SET each, and the values the autopilot then reports."""
    c = rec.conn
    values = {}
    for name, value in params.items():
        for _ in range(3):
            c.mav.param_set_send(c.target_system, c.target_component, name.encode(), float(value),
                                 mav.MAV_PARAM_TYPE_REAL32)
            m = rec.recv({"PARAM_VALUE"}, timeout=3)
            while m is not None and m.param_id != name:
                m = rec.recv({"PARAM_VALUE"}, timeout=3)
            if m is not None:
                values[name] = m.param_value
                break
    return values


def connect(sitl, port, run_dir):
    for _ in range(100):
        if sitl.proc.poll() is not None:
            raise fm.NotFlown("arducopter exited; see %s/arducopter.log" % run_dir)
        if not fm.port_in_use(port):
            time.sleep(0.2)
            continue
        try:
            return fm.mavutil.mavlink_connection("tcp:127.0.0.1:%d" % port, source_system=255,
                                                 source_component=190, autoreconnect=False)
        except OSError:
            time.sleep(0.2)
    raise fm.NotFlown("could not connect to 127.0.0.1:%d" % port)


def fly(args, items, home, fence, run_dir):
    port = 5760 + 10 * args.instance
    if fm.port_in_use(port):
        raise fm.NotFlown("port %d (instance %d) is in use" % (port, args.instance))
    params = {"FENCE_TYPE": 4, "FENCE_ACTION": 1, "FENCE_ENABLE": 1}
    sitl = fm.Sitl(home, args.speedup, args.instance, run_dir, {})
    try:
        conn = connect(sitl, port, run_dir)
        if conn.wait_heartbeat(timeout=30) is None:
            raise fm.NotFlown("no heartbeat from the simulator")
        rec = fm.Recorder(conn)
        conn.mav.request_data_stream_send(conn.target_system, conn.target_component,
                                          mav.MAV_DATA_STREAM_ALL, 4, 1)
        rec.command(mav.MAV_CMD_SET_MESSAGE_INTERVAL, [mav.MAVLINK_MSG_ID_FENCE_STATUS, 200000])
        deadline = time.time() + 120
        need = (mav.EKF_ATTITUDE | mav.EKF_VELOCITY_HORIZ | mav.EKF_POS_HORIZ_ABS | mav.EKF_POS_VERT_ABS)
        while time.time() < deadline and not (rec.ekf_flags & need == need and rec.gps_fix >= 3):
            rec.recv(timeout=0.5)
        if rec.ekf_flags & need != need:
            raise fm.NotFlown("EKF not ready")
        sent = fence_link.fence_items(mav, fence)
        fence_ack = fence_link.upload_fence(mav, rec.conn, rec.recv, rec.conn.target_component,
                                            sent)
        parameters = set_parameters(rec, params)
        if parameters != {k: float(v) for k, v in params.items()}:
            raise fm.NotFlown("the fence parameters were not taken: %s" % parameters)
        stored = fence_link.stored_differences(
            sent, fence_link.download_fence(mav, rec.conn, rec.recv, rec.conn.target_component))
        ack, _ = fm.upload(rec, items)
        if fence_ack != "MAV_MISSION_ACCEPTED" or ack != "MAV_MISSION_ACCEPTED":
            raise fm.NotFlown("fence %s, mission %s: %s" % (fence_ack, ack,
                                                           [t["text"] for t in rec.texts[-5:]]))
        res = None
        deadline = time.time() + 120
        while time.time() < deadline:
            if fm.set_mode_auto(rec) == mav.MAV_RESULT_ACCEPTED:
                res = rec.command(mav.MAV_CMD_COMPONENT_ARM_DISARM, [1])
                if res == mav.MAV_RESULT_ACCEPTED:
                    break
            rec.recv(timeout=1.0)
        if res != mav.MAV_RESULT_ACCEPTED:
            raise fm.NotFlown("could not arm in AUTO: %s" % [t["text"] for t in rec.texts[-5:]])
        t_arm = rec.t
        said_before = len(rec.texts)
        limit = fm.time_limit_for(items, home)
        breaches, modes = 0, []
        while rec.t - t_arm < limit and not (rec.was_armed and not rec.armed):
            m = rec.recv(timeout=0.5)
            if m is None:
                if sitl.proc.poll() is not None:
                    raise fm.NotFlown("arducopter exited during the flight")
                continue
            if m.get_type() == "FENCE_STATUS" and m.breach_status:
                breaches = max(breaches, m.breach_count)
            if rec.armed and (not modes or modes[-1] != rec.mode):
                modes.append(rec.mode)
        texts = [t["text"] for t in rec.texts[said_before:] if "fence" in t["text"].lower()]
        return {"stored": stored, "breaches": breaches, "modes": modes, "fence_texts": texts,
                "vertices": len(sent), "polygons": len(fence)}
    finally:
        sitl.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("plan")
    parser.add_argument("--out", required=True)
    parser.add_argument("--instance", type=int, default=0)
    parser.add_argument("--speedup", type=int, default=10)
    parser.add_argument("--shrink", type=float)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(args.plan) as f:
        fence = json.load(f)["geoFence"]["polygons"]
    try:
        items, home = fm.load_plan(args.plan)
        if args.shrink:
            fence = shrunk(fence, home, args.shrink)
        if not fence:
            raise fm.NotFlown("the plan has no fence")
        run_dir = tempfile.mkdtemp(prefix="fence-", dir=os.path.abspath(args.out))
        report = fly(args, items, home, fence, run_dir)
    except fm.NotFlown as e:
        print("fence: %s: not flown: %s" % (args.plan, e))
        return 2
    checks = [("stored", not report["stored"], "; ".join(report["stored"]) or
               "%d polygons, %d vertices kept as written" % (report["polygons"], report["vertices"]))]
    if args.shrink:
        acted = any(mode != AUTO for mode in report["modes"])
        checks.append(("breach", report["breaches"] > 0 and acted,
                       "breaches %d, modes %s, texts %s" % (report["breaches"], report["modes"],
                                                            report["fence_texts"])))
    else:
        checks.append(("breach", report["breaches"] == 0 and not report["fence_texts"],
                       "breaches %d, texts %s" % (report["breaches"], report["fence_texts"])))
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
