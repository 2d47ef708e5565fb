#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/obstacles/obstacle_settings.h"
#include "cli/kestrava_plan/obstacles/obstacles.h"

namespace tq::cpl::msn {

/// The ground under the conductors: its height above mean sea level at a WGS84 longitude and
/// latitude (degrees), none where it is not known, and the name of where it comes from.
struct GroundHeights {
    std::string name;  ///< such as "the DEM dem.tif"
    std::function<std::optional<double>(double longitude, double latitude)> height;
};

/// The least clearance, metres, that crane operators keep from an energised line of `kilovolts`
/// (OSHA 1926.1408 Table A): 3.05 m up to 50 kV, 4.57 m to 200, 6.10 m to 350, 7.62 m to 500,
/// 10.67 m to 750, 13.72 m to 1000; the largest without a voltage; none above 1000 kV.
std::optional<double> voltageClearance(std::optional<double> kilovolts);

/// The spans and towers of the conductors in `settings.conductors`: every LineString (or part
/// of a MultiLineString) a conductor whose vertices are its attachment points, their Z the
/// altitude above mean sea level; a line without Z is placed at its "attachHeight" above
/// `ground` (none without --dem). Each vertex is a tower; vertices of
/// several conductors within a tower radius of each other are one tower. Throws RunError, one
/// line naming the file, the feature and the field, for an unreadable file, a line of fewer
/// than two distinct vertices, a non-finite or absurd altitude, a negative or non-numeric sag,
/// voltage or attachment height, a voltage above the table without --min-conductor-clearance,
/// or a 2-D line that cannot be placed.
Obstacles readConductors(const ObstacleSettings& settings, const GroundHeights* ground);

/// The zones of `settings.noFly`: each Polygon (or part of a MultiPolygon) its outer ring from
/// "floor" to "ceiling" (metres above mean sea level; without them from the ground up, without
/// a ceiling), named by "name"; each keeps the position margin as its clearance. Throws RunError
/// naming file, feature and field for an unreadable file, a ring of fewer than 3 vertices, a
/// self-intersecting ring, a floor above the ceiling or a value that is not a number.
std::vector<NoFlyZone> readNoFlyZones(const ObstacleSettings& settings);

}  // namespace tq::cpl::msn
