#include "cli/kestrava_plan/terrain/flight_stretches.h"

#include <algorithm>

namespace tq::cpl::msn {
namespace {

bool samePlace(const FlightPosition& a, const FlightPosition& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.altitude == b.altitude;
}

std::string targetName(const Flight& flight, std::size_t target) {
    return target < flight.targets.size() ? "target " + flight.targets[target].id : "";
}

// "transit from target 41 to target 42": from the target of the last route before the leg (if
// any) to the target the leg leads to (if it names one).
std::string transitName(const Flight& flight, std::size_t leg) {
    std::string from;
    for (std::size_t i = leg; i-- > 0;) {
        if (flight.legs[i].kind != LegKind::Route) continue;
        from = targetName(flight, flight.legs[i].target);
        break;
    }
    const std::string to = targetName(flight, flight.legs[leg].target);
    std::string name = "transit";
    if (!from.empty()) name += " from " + from;
    if (!to.empty()) name += " to " + to;
    return name;
}

std::string stretchName(const Flight& flight, std::size_t leg) {
    switch (flight.legs[leg].kind) {
    case LegKind::Takeoff:
        return "take-off";
    case LegKind::Transit:
        return transitName(flight, leg);
    case LegKind::Return:
        return "return";
    case LegKind::Landing:
        return "landing";
    case LegKind::Route:
        break;
    }
    const std::string target = targetName(flight, flight.legs[leg].target);
    return "the way to " + (target.empty() ? std::string("the route") : target);
}

// The stretch of a leg that is not a route: on from `from`, through its waypoints, with or
// without the ground at either end.
FlightStretch legStretch(const Flight& flight, std::size_t leg, const FlightPosition& from,
                         GroundEnds ground) {
    const FlightLeg& flown = flight.legs[leg];
    FlightStretch stretch{stretchName(flight, leg), leg, {}};
    if (flown.kind != LegKind::Takeoff || ground == GroundEnds::Kept) stretch.path.push_back(from);
    for (const FlightWaypoint& waypoint : flown.waypoints)
        stretch.path.push_back(waypoint.position);
    if (flown.kind == LegKind::Landing && ground == GroundEnds::Left) stretch.path.pop_back();
    return stretch;
}

}  // namespace

std::vector<FlightStretch> flightStretches(const Flight& flight, GroundEnds ground) {
    std::vector<FlightStretch> stretches;
    FlightPosition end = flight.launch;  // where the aircraft is after the legs so far
    bool lastStretchEndsThere = false;
    for (std::size_t leg = 0; leg < flight.legs.size(); ++leg) {
        const FlightLeg& flown = flight.legs[leg];
        if (flown.waypoints.empty()) continue;
        if (flown.kind == LegKind::Route) {
            const FlightPosition& start = flown.waypoints.front().position;
            if (!samePlace(end, start)) {
                if (lastStretchEndsThere)
                    stretches.back().path.push_back(start);
                else
                    stretches.push_back({stretchName(flight, leg), leg, {end, start}});
            }
            lastStretchEndsThere = false;
        } else {
            stretches.push_back(legStretch(flight, leg, end, ground));
            const std::vector<FlightPosition>& path = stretches.back().path;
            lastStretchEndsThere =
                !path.empty() && samePlace(path.back(), flown.waypoints.back().position);
        }
        end = flown.waypoints.back().position;
    }
    stretches.erase(std::remove_if(stretches.begin(), stretches.end(),
                                   [](const FlightStretch& s) { return s.path.size() < 2; }),
                    stretches.end());
    return stretches;
}

}  // namespace tq::cpl::msn
