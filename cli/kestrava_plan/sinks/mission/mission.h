#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/planning/planning.h"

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
struct MissionPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

/// A complete mission for one target.
struct FlightMission {
    Firmware firmware = Firmware::ArduPilot;
    MissionPosition home;       ///< the planned home (launch) position
    double speed = 0.0;         ///< the flight speed, metres per second
    std::vector<MissionItem> items;
};

/// How missions are made for a run.
struct MissionSettings {
    Firmware firmware = Firmware::ArduPilot;
    /// --home longitude, latitude and optionally altitude (in the route's height reference);
    /// nothing for the target's anchor at its datum elevation.
    std::optional<std::vector<double>> home;
    /// What the route's altitudes (relativeHeight + datumElevation) are measured from.
    HeightReference altitudeReference = HeightReference::SeaLevel;
};

/// The zoom camera's range of focal lengths, millimetres: ArduPilot takes the zoom as a
/// percentage of it.
constexpr double kShortestFocalLength = 4.3;
constexpr double kLongestFocalLength = 129.3;

/// The mission that flies `planned`'s route as planned, at its "uavSpeed", looking at its tower:
/// take-off to the route's first altitude; the speed; a region of interest at the tower
/// ("ironTowerLocation", at its third value or else the ground: "datumElevation", or the anchor's
/// altitude; none without a tower);
/// the zoom at the route's "focalLength" (none without one); every route point as a waypoint;
/// photographs every "starePointGap" metres along each stripe (a run of action points: distance
/// triggering on at its first point, off at its last; a lone action point takes one photograph);
/// the region of interest cleared; return to launch. `geoid` converts ellipsoid heights and may be
/// null when the settings' reference is mean sea level. Throws std::runtime_error with the reason
/// when no mission can be made (no route, a value that is not finite).
FlightMission buildMission(const PlannedTarget& planned, const MissionSettings& settings,
                     const Egm96Geoid* geoid);

}  // namespace tq::cpl::msn
