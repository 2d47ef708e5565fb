#pragma once

#include <cstdint>
#include <string>

#include "cli/kestrava_plan/sinks/wayline/wayline_plan.h"

namespace tq::cpl::msn {

/// The WPML namespace both documents are written in.
constexpr const char* kWpmlNamespace = "http://www.dji.com/wpmz/1.0.6";

/// The route's template, wpmz/template.kml: the mission settings, one waypoint template in
/// EGM96 heights (each point's ellipsoidHeight and height, its own speed, heading and turn)
/// with its action groups, and the payload's settings. `createdMs` is the file's creation
/// time, milliseconds since 1970.
std::string templateKml(const WaylinePlan& plan, const WaylineSettings& settings,
                        std::int64_t createdMs);

/// The route as the aircraft executes it, wpmz/waylines.wpml: the same mission settings and
/// one wayline of the same points, speeds, headings, turns and action groups, each point at
/// its WGS84 ellipsoid height.
std::string waylinesWpml(const WaylinePlan& plan, const WaylineSettings& settings);

}  // namespace tq::cpl::msn
