#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/geofence.h"

namespace tq::cpl::msn {

/// The autopilot a mission is written for: the two execute different commands and frames.
enum class Firmware { ArduPilot, Px4 };

/// MAVLink commands (MAV_CMD) that a mission uses.
namespace mav_cmd {
constexpr int kWaypoint = 16;
constexpr int kReturnToLaunch = 20;
constexpr int kTakeoff = 22;
constexpr int kChangeSpeed = 178;
constexpr int kSetRoiLocation = 195;
constexpr int kSetRoiNone = 197;
constexpr int kDigicamControl = 203;
constexpr int kSetCameraTriggerDistance = 206;
constexpr int kSetCameraZoom = 531;
constexpr int kImageStartCapture = 2000;
}  // namespace mav_cmd

/// MAVLink frames (MAV_FRAME) that a mission uses.
namespace mav_frame {
constexpr int kGlobal = 0;   ///< latitude, longitude, altitude above mean sea level
constexpr int kMission = 2;  ///< an item without a position
}  // namespace mav_frame

/// One mission item: a MAVLink command with its frame and seven parameters (5 and 6 are the
/// latitude and longitude in degrees and 7 the altitude in metres above mean sea level for items
/// in the global frame). Every parameter fits its field on the wire: a 32-bit float, or for a
/// position's latitude and longitude degrees within ±90 and ±180 (degrees × 10^7 in 32 bits).
struct MissionItem {
    int command = 0;
    int frame = mav_frame::kMission;
    std::array<double, 7> params{};

    /// True for items whose parameters 5 to 7 are a position.
    bool hasPosition() const { return frame == mav_frame::kGlobal; }
};

/// A position for a mission: WGS84 degrees, metres above mean sea level.
using MissionPosition = FlightPosition;

/// A complete mission for one flight.
struct FlightMission {
    Firmware firmware = Firmware::ArduPilot;
    MissionPosition home;       ///< the planned home (launch) position
    double speed = 0.0;         ///< the first route's speed, metres per second
    std::vector<MissionItem> items;
    /// Where the autopilot lets the aircraft go: written in the plan's fence section; empty
    /// for none.
    std::vector<FencePolygon> fence;
};

/// The zoom camera's range of focal lengths, millimetres: ArduPilot takes the zoom as a
/// percentage of it.
constexpr double kShortestFocalLength = 4.3;
constexpr double kLongestFocalLength = 129.3;

/// The mission that flies `flight` on `firmware`, item by item:
/// - Takeoff: NAV_TAKEOFF (22) to its waypoint's altitude;
/// - Transit and Route legs: DO_CHANGE_SPEED (178) when the leg's speed differs from the one
///   commanded before, the leg's actions, then each waypoint as NAV_WAYPOINT (16) followed by
///   its actions;
/// - Return: its actions, its waypoints but the last (above the launch), then
///   NAV_RETURN_TO_LAUNCH (20), which also flies the Landing leg after it.
/// Actions: LookAt is DO_SET_ROI_LOCATION (195), ClearLookAt DO_SET_ROI_NONE (197), Photo one
/// picture by IMAGE_START_CAPTURE (2000) for ArduPilot and DO_DIGICAM_CONTROL (203) for PX4,
/// whose camera trigger driver executes only the latter; PhotoEvery DO_SET_CAM_TRIGG_DIST
/// (206) of its distance with one picture at once, StopPhotos the same with distance 0. Zoom is
/// SET_CAMERA_ZOOM (531) as a percentage of the lens's range for ArduPilot; PX4's mission
/// parser takes no 531, so PX4 missions carry no zoom. Every command is one that both
/// autopilots' mission parsers take and execute in these frames.
/// Position items carry the waypoint's heading as their yaw for PX4 and 0 for ArduPilot (whose
/// copters turn to the region of interest instead). A waypoint's acceptance radius is its
/// parameter 2 for PX4, which honours it; ArduCopter stores only parameter 1 of a waypoint and
/// counts it reached by its own WPNAV_RADIUS (2 m by default), so there parameter 2 is 0.
/// Throws std::runtime_error("no mission: REASON") when a value does not fit its field.
FlightMission buildMission(const Flight& flight, Firmware firmware);

/// The most mission items buildMission() makes of `flight` for either firmware: for each leg a
/// change of speed and its actions, and each waypoint with its actions (a take-off, a return
/// to launch or a zoom left out for PX4 take no more). The sortie split bounds its missions by
/// it before they are built.
std::size_t mostMissionItems(const Flight& flight);

}  // namespace tq::cpl::msn
