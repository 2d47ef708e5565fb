#include "cli/kestrava_plan/checks/home_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cpl_string.h>
#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {

namespace {

// Metres from (lon, lat) to the route's nearest point; infinity without a point to measure to.
double nearestMetres(double lon, double lat, const Route& route) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    double nearest = std::numeric_limits<double>::infinity();
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude) ||
            std::abs(p.latitude) > 90.0)
            continue;
        double metres = 0.0;
        earth.Inverse(lat, lon, p.latitude, p.longitude, metres);
        nearest = std::min(nearest, metres);
    }
    return nearest;
}

}  // namespace

std::optional<std::string> homeDistanceProblem(const std::vector<double>& home,
                                               const Route& route, double maxDistance) {
    if (home.size() < 2) return std::nullopt;
    const double nearest = nearestMetres(home[0], home[1], route);
    if (!std::isfinite(nearest) || nearest <= maxDistance) return std::nullopt;
    // Only when the swapped pair would be near the route is a swap a likely cause.
    const bool swapped =
        std::abs(home[0]) <= 90.0 && nearestMetres(home[1], home[0], route) <= maxDistance;
    return CPLString().Printf("no mission: --home is %.1f km from the route, farther than %g km%s",
                              nearest / 1000.0, maxDistance / 1000.0,
                              swapped ? " (longitude and latitude swapped?)" : "");
}

}  // namespace tq::cpl::msn
