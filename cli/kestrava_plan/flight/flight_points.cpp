#include "cli/kestrava_plan/flight/flight_points.h"

namespace tq::cpl::msn {

FlightPosition above(const FlightPosition& ground, double altitude) {
    return {ground.latitude, ground.longitude, altitude};
}

FlightWaypoint waypointAt(const FlightPosition& position, double heading) {
    FlightWaypoint waypoint;
    waypoint.position = position;
    waypoint.heading = heading;
    return waypoint;
}

}  // namespace tq::cpl::msn
