/*
 * Measures a planned route's length and flight time and sums them over the run. measureRoute()
 * prefers the timing of the flight's route legs and falls back to the bare route at the commanded
 * speed when there are none. RunTotals then takes the length and duration that it stored in the
 * target, so a target has to be measured before it is added.
 */
#include "cli/kestrava_plan/route_measures.h"

#include <algorithm>
#include <cmath>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_string.h>

#include "cli/kestrava_plan/duration_text.h"
#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

// GeographicLib gives NaN for a latitude beyond 90 degrees, and one such leg would turn the whole
// length into NaN.
bool hasFinitePosition(const Coordinate& p) {
    return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::isfinite(p.altitude) &&
           std::abs(p.latitude) <= 90.0;
}

std::vector<FlightPosition> flightPositions(const Route& route) {
    std::vector<FlightPosition> positions;
    positions.reserve(route.waypoints().size());
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        positions.push_back({p.latitude, p.longitude, p.altitude});
    }
    return positions;
}

// Seconds of horizontal motion along the flight's route legs, each from its first waypoint
// (the way there belongs to the flight, not to the route); none when it has none.
std::optional<double> routeLegsDuration(const Flight& flight, const TimeModel& model) {
    // Stays empty when there is no route leg, which measureRoute() has to tell apart from legs
    // that take 0 seconds.
    std::optional<double> seconds;
    for (const FlightLeg& leg : flight.legs) {
        if (leg.kind != LegKind::Route) continue;
        std::vector<FlightPosition> path;
        path.reserve(leg.waypoints.size());
        for (const FlightWaypoint& waypoint : leg.waypoints) path.push_back(waypoint.position);
        seconds = seconds.value_or(0.0) + horizontalDuration(path, leg.speed, model);
    }
    return seconds;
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
        // A skipped point does not reset previous: for A, bad, C the length is that of the direct
        // line from A to C.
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

double commandedSpeed(const PlannedTarget& planned, std::optional<double> maxSpeed) {
    // The default is capped as well: without a uavSpeed, a maxSpeed of 15 gives 15, not 18.
    const double speed =
        doubleProperty(planned.target.properties(), "uavSpeed").value_or(kDefaultUavSpeed);
    return cappedSpeed(speed, maxSpeed);
}

void measureRoute(PlannedTarget& planned, const MeasureSettings& settings) {
    const Route route = planned.plan.path();
    planned.length = routeLength(route);
    std::optional<double> seconds;
    if (planned.flight) seconds = routeLegsDuration(*planned.flight, planned.flight->timing);
    // The stops of its DJI wayline, where it has one.
    if (seconds) *seconds += planned.mission.routeStopSeconds;
    if (!seconds) {
        const double speed = commandedSpeed(planned, settings.maxSpeed);
        // A NaN duration marks the time as unknown; RunTotals::add() still counts such a target
        // and its length but leaves its time out of the sum.
        seconds = std::isfinite(speed)
                      ? horizontalDuration(flightPositions(route), speed, settings.model)
                      : std::numeric_limits<double>::quiet_NaN();
    }
    planned.duration = *seconds;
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
    // CPLString's Printf writes a decimal point whatever the locale, so 4800 m always reads "4.8
    // km".
    return plural(planned, "target") + " planned, " + std::to_string(failed) + " failed; " +
           CPLString().Printf("%.1f km of routes, ", length / 1000.0) + durationText(duration) +
           " of flight";
}

}  // namespace tq::cpl::msn
