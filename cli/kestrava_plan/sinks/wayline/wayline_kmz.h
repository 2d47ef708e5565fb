#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/kestrava_plan/sinks/wayline/wayline_plan.h"

namespace tq::cpl::msn {

/// A wayline file: the bytes of its .kmz archive and the lines about it for the user.
struct WaylineFile {
    std::string bytes;
    std::vector<std::string> notes;  ///< such as a speed capped at the aircraft's limit
    /// Seconds that the wayline's stops add to the route legs' time by the flight's model
    /// (waylineStopSeconds, StopScope::Routes).
    double routeStopSeconds = 0.0;
};

/// The ZIP archive of a route: wpmz/template.kml and wpmz/waylines.wpml, nothing else, made in
/// GDAL's memory files as DJI's own exports are (deflated entries needing ZIP version 2.0, no
/// ZIP64 fields). Throws std::runtime_error when GDAL fails at any step.
std::string wpmzArchive(const std::string& templateKml, const std::string& waylinesWpml);

/// The wayline file that flies `flight` (see planWayline, templateKml and waylinesWpml).
/// Throws std::runtime_error "no mission: REASON" when the flight cannot be a wayline.
WaylineFile waylineFile(const Flight& flight, const WaylineSettings& settings,
                        const Egm96Geoid& geoid, std::int64_t createdMs);

}  // namespace tq::cpl::msn
