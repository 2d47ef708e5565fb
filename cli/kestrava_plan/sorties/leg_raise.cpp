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

double cruiseAlong(const std::vector<LegCruise>& obstacles, const FlightPosition& from,
                   const FlightPosition& to, const LegWay& way) {
    double cruise = way.cruise;
    FlightPosition stretchFrom = from;
    for (const FlightPosition& corner : way.corners) {
        const FlightPosition stretchTo{corner.latitude, corner.longitude, way.cruise};
        cruise = std::max(cruise, cruiseAltitude(obstacles, stretchFrom, stretchTo, way.cruise));
        stretchFrom = stretchTo;
    }
    return std::max(cruise, cruiseAltitude(obstacles, stretchFrom,
                                           {to.latitude, to.longitude, way.cruise}, way.cruise));
}

double raisedVerticalSeconds(double from, double to, double cruise, const TimeModel& model) {
    // Up to the cruise (when it is above both ends), then as any leg from there.
    const double top = std::max({from, to, cruise});
    return stopVerticalSeconds(from, top, model) + stopVerticalSeconds(top, to, model);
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
        // The corners it has already (around a zone), besides a climb where it starts.
        std::vector<FlightWaypoint> corners;
        LegWay way{level, {}};
        for (std::size_t w = 0; w + 1 < flown.waypoints.size(); ++w) {
            const FlightPosition& p = flown.waypoints[w].position;
            if (p.latitude == from.latitude && p.longitude == from.longitude) continue;
            corners.push_back(flown.waypoints[w]);
            way.corners.push_back(p);
        }
        const double cruise = cruiseAlong(obstacles, from, destination.position, way);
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
        for (FlightWaypoint& corner : corners) {
            corner.position.altitude = cruise;
            waypoints.push_back(corner);
        }
        waypoints.push_back(destination);
        flown.waypoints = std::move(waypoints);
    }
    return raised;
}

}  // namespace tq::cpl::msn
