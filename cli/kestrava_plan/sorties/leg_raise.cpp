#include "cli/kestrava_plan/sorties/leg_raise.h"

#include <algorithm>

#include "cli/kestrava_plan/flight/flight_time.h"

namespace tq::cpl::msn {

double cruiseAltitude(const std::vector<LegCruise>& obstacles, const FlightPosition& from,
                      const FlightPosition& to, double level) {
    double cruise = level;
    for (const LegCruise& obstacle : obstacles)
        cruise = std::max(cruise, obstacle(from, to, level));
    return cruise;
}

double raisedVerticalSeconds(double from, double to, double cruise, double climbRate,
                             double descentRate) {
    // Up to the cruise (when it is above both ends), then as any leg from there.
    const double top = std::max({from, to, cruise});
    return verticalSeconds(from, top, climbRate, descentRate) +
           verticalSeconds(top, to, climbRate, descentRate);
}

std::size_t raiseLegs(const std::vector<LegCruise>& obstacles, Flight& flight) {
    if (obstacles.empty()) return 0;
    std::size_t raised = 0;
    for (std::size_t leg = 1; leg < flight.legs.size(); ++leg) {
        FlightLeg& flown = flight.legs[leg];
        if ((flown.kind != LegKind::Transit && flown.kind != LegKind::Return) ||
            flown.waypoints.empty())
            continue;
        const FlightPosition from = legPath(flight, leg).front();
        FlightWaypoint destination = flown.waypoints.back();
        const double level = destination.position.altitude;
        const double cruise = cruiseAltitude(obstacles, from, destination.position, level);
        if (!(cruise > level)) continue;
        ++raised;
        destination.position.altitude = cruise;
        FlightLeg& before = flight.legs[leg - 1];
        std::vector<FlightWaypoint> waypoints;
        if (before.kind == LegKind::Takeoff && !before.waypoints.empty()) {
            before.waypoints.back().position.altitude = cruise;
        } else {
            // Straight up where the leg before ended, facing as it ended.
            FlightWaypoint climb;
            climb.position = {from.latitude, from.longitude, cruise};
            climb.heading = before.waypoints.empty() ? destination.heading
                                                     : before.waypoints.back().heading;
            waypoints.push_back(climb);
        }
        waypoints.push_back(destination);
        flown.waypoints = std::move(waypoints);
    }
    return raised;
}

}  // namespace tq::cpl::msn
