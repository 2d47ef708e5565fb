#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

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
/// in the global frame). Every parameter is finite.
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
/// Actions: LookAt is DO_SET_ROI_LOCATION (195), ClearLookAt DO_SET_ROI_NONE (197), Zoom
/// SET_CAMERA_ZOOM (531: a percentage of the lens's range for ArduPilot, a focal length for
/// PX4), Photo IMAGE_START_CAPTURE (2000) of one picture, PhotoEvery and StopPhotos
/// DO_SET_CAM_TRIGG_DIST (206). Position items carry the waypoint's heading as their yaw for
/// PX4 and 0 for ArduPilot (whose copters turn to the region of interest instead). Throws
/// std::runtime_error("no mission: REASON") when a value is not finite.
FlightMission buildMission(const Flight& flight, Firmware firmware);

}  // namespace tq::cpl::msn
