#include "cli/kestrava_plan/route_measures.h"

#include <cmath>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_string.h>

#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

bool hasFinitePosition(const Coordinate& p) {
    return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::isfinite(p.altitude) &&
           std::abs(p.latitude) <= 90.0;
}

std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

double routeLength(const Route& route) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    double metres = 0.0;
    const Coordinate* previous = nullptr;
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        if (!hasFinitePosition(p)) continue;
        if (previous != nullptr) {
            double leg = 0.0;
            earth.Inverse(previous->latitude, previous->longitude, p.latitude, p.longitude, leg);
            metres += leg;
        }
        previous = &p;
    }
    return metres;
}

void measureRoute(PlannedTarget& planned) {
    planned.length = routeLength(planned.plan.path());
    const double speed =
        doubleProperty(planned.target.properties(), "uavSpeed").value_or(kDefaultUavSpeed);
    planned.duration = std::isfinite(speed) && speed > 0.0
                           ? planned.length / speed
                           : std::numeric_limits<double>::quiet_NaN();
}

void RunTotals::add(const PlannedTarget& target, bool targetFailed) {
    // A route that failed a later check is a failed target, not a planned one.
    if (targetFailed) {
        ++failed;
        return;
    }
    ++planned;
    length += target.length;
    if (std::isfinite(target.duration)) duration += target.duration;
}

std::string RunTotals::summary() const {
    const long long seconds = std::llround(duration);
    return plural(planned, "target") + " planned, " + std::to_string(failed) + " failed; " +
           CPLString().Printf("%.1f km of routes, %lld h %02lld min %02lld s of flight",
                              length / 1000.0, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace tq::cpl::msn
