#include "cli/kestrava_plan/checks/home_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cpl_string.h>
#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {

std::optional<std::string> homeDistanceProblem(const std::vector<double>& home,
                                               const Route& route, double maxDistance) {
    if (home.size() < 2) return std::nullopt;
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    double nearest = std::numeric_limits<double>::infinity();
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude) ||
            std::abs(p.latitude) > 90.0)
            continue;
        double metres = 0.0;
        earth.Inverse(home[1], home[0], p.latitude, p.longitude, metres);
        if (metres <= maxDistance) return std::nullopt;
        nearest = std::min(nearest, metres);
    }
    if (!std::isfinite(nearest)) return std::nullopt;
    return CPLString().Printf("no mission: --home is %.1f km from the route, farther than %g km",
                              nearest / 1000.0, maxDistance / 1000.0);
}

}  // namespace tq::cpl::msn
