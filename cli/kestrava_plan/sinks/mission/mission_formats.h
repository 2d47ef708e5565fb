#pragma once

#include <optional>
#include <string>

#include "cli/kestrava_plan/sinks/mission/mission.h"

namespace tq::cpl::msn {

/// The files a mission is written as.
enum class MissionFormat {
    Plan,       ///< a ground station's plan: JSON, extension ".plan"
    Waypoints,  ///< the "QGC WPL 110" text, extension ".waypoints"
    Kmz,        ///< a DJI WPML wayline archive, extension ".kmz" (binary; see sinks/wayline)
};

/// The format that the extension of `path` names; nothing for any other extension.
std::optional<MissionFormat> missionFormatOf(const std::string& path);

/// The mission as a plan (JSON, keys sorted, four-space indent): firmware type 3 for ArduPilot
/// and 12 for PX4, a quadrotor, items numbered by "doJumpId" 1..N in the global frame above mean
/// sea level ("AltitudeMode" 2) or in the mission frame, the mission's fence polygons in the
/// "geoFence" section (version 2; each polygon version 1, vertices [latitude, longitude]) and
/// an empty rally section. Numbers
/// keep 15 significant digits (about 1e-12 degrees); no value is null.
std::string planText(const FlightMission& mission);

/// The mission as "QGC WPL 110" text: the home position as item 0, then the items numbered from
/// 1, twelve tab-separated fields per line, parameters with ten decimals, "\n" line ends and no
/// blank line. The current item is the home line for ArduPilot and item 1 for PX4.
std::string waypointsText(const FlightMission& mission);

/// The mission in `format`, which is Plan or Waypoints.
std::string missionText(const FlightMission& mission, MissionFormat format);

}  // namespace tq::cpl::msn
