"""The fence's part of the MAVLink mission protocol (MAV_MISSION_TYPE_FENCE), as the simulator
tests upload a .plan's "geoFence" polygons and read them back: one
MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION/EXCLUSION item per vertex, param1 the polygon's
vertex count. `mav` is pymavlink's dialect module, `conn` the link, `recv(types, timeout)` the
harness's receiver and `component` the autopilot's component that holds the fence."""
import time


def fence_items(mav, polygons):
    """One item per vertex: (command, vertex count, latitude, longitude)."""
    items = []
    for polygon in polygons:
        command = (mav.MAV_CMD_NAV_FENCE_POLYGON_VERTEX_INCLUSION if polygon["inclusion"]
                   else mav.MAV_CMD_NAV_FENCE_POLYGON_VERTEX_EXCLUSION)
        for lat, lon in polygon["polygon"]:
            items.append((command, len(polygon["polygon"]), lat, lon))
    return items


def upload_fence(mav, conn, recv, component, items):
    """Sends `items`; the autopilot's answer (MAV_MISSION_RESULT's name) or "TIMEOUT"."""
    fence = mav.MAV_MISSION_TYPE_FENCE
    conn.mav.mission_count_send(conn.target_system, component, len(items), fence)
    deadline = time.time() + 30
    while time.time() < deadline:
        m = recv({"MISSION_REQUEST_INT", "MISSION_REQUEST", "MISSION_ACK"}, timeout=5)
        if m is None:
            return "TIMEOUT"
        if getattr(m, "mission_type", 0) != fence:
            continue
        if m.get_type() == "MISSION_ACK":
            return mav.enums["MAV_MISSION_RESULT"][m.type].name
        command, count, lat, lon = items[m.seq]
        conn.mav.mission_item_int_send(conn.target_system, component, m.seq,
                                       mav.MAV_FRAME_GLOBAL, command, 0, 0, count, 0, 0, 0,
                                       int(round(lat * 1e7)), int(round(lon * 1e7)), 0.0, fence)
    return "TIMEOUT"


def download_fence(mav, conn, recv, component):
    """The fence the autopilot holds, as fence_items() makes it; None when it does not answer,
    the items read so far when it stops answering."""
    fence = mav.MAV_MISSION_TYPE_FENCE
    conn.mav.mission_request_list_send(conn.target_system, component, fence)
    m = recv({"MISSION_COUNT"}, timeout=5)
    if m is None:
        return None
    got = []
    for seq in range(m.count):
        for _ in range(3):
            conn.mav.mission_request_int_send(conn.target_system, component, seq, fence)
            r = recv({"MISSION_ITEM_INT"}, timeout=3)
            if r is not None and r.seq == seq and r.mission_type == fence:
                break
        else:
            return got
        got.append((r.command, int(round(r.param1)), r.x * 1e-7, r.y * 1e-7))
    conn.mav.mission_ack_send(conn.target_system, component, mav.MAV_MISSION_ACCEPTED, fence)
    return got


def stored_differences(sent, got):
    """What differs between the fence sent and the one read back (1.5e-7 degree allowed: the
    items carry 1e-7 degree)."""
    if got is None:
        return ["the fence could not be read back"]
    diffs = [] if len(got) == len(sent) else [
        "stored %d vertices, the plan has %d" % (len(got), len(sent))]
    for i, (a, b) in enumerate(zip(sent, got)):
        if a[0] != b[0] or a[1] != b[1] or abs(a[2] - b[2]) > 1.5e-7 or abs(a[3] - b[3]) > 1.5e-7:
            diffs.append("vertex %d: %s -> %s" % (i, a, b))
    return diffs
