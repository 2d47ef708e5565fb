#include "cli/kestrava_plan/sinks/wayline/wayline_stops.h"

#include <cstddef>
#include <vector>

#include "cli/kestrava_plan/flight/flight_time.h"

namespace tq::cpl::msn {
namespace {

constexpr double kHalfTurn = 180.0;  // degrees

FlightPosition positionOf(const WaylinePoint& point) {
    return {point.latitude, point.longitude, point.altitude};
}

// Seconds of horizontal motion along `path`, from rest to rest where the speed towards the next
// point changes and, with `atStops`, at every point where the aircraft stops.
double horizontalSeconds(const std::vector<const WaylinePoint*>& path, bool atStops,
                         const TimeModel& model) {
    if (path.size() < 2) return 0.0;
    double seconds = 0.0;
    std::vector<FlightPosition> piece{positionOf(*path.front())};
    double speed = path.front()->speed;
    for (std::size_t i = 1; i < path.size(); ++i) {
        piece.push_back(positionOf(*path[i]));
        const bool rests =
            i + 1 == path.size() || (atStops && path[i]->stops) || path[i]->speed != speed;
        if (!rests) continue;
        seconds += horizontalDuration(piece, speed, model);
        piece.assign(1, positionOf(*path[i]));
        speed = path[i]->speed;
    }
    return seconds;
}

bool counted(const Flight& flight, std::size_t leg, StopScope scope) {
    return scope == StopScope::Flight ||
           (leg < flight.legs.size() && flight.legs[leg].kind == LegKind::Route);
}

}  // namespace

double stopActionSeconds(const WaylinePoint& point, const DjiStopTiming& timing) {
    double seconds = 0.0;
    for (const WaylineAction& action : point.actions) {
        switch (action.kind) {
        case WaylineAction::Kind::RotateYaw: seconds += kHalfTurn / timing.yawRate; break;
        case WaylineAction::Kind::GimbalPitch: seconds += timing.gimbalSeconds; break;
        case WaylineAction::Kind::Zoom: seconds += timing.zoomSeconds; break;
        case WaylineAction::Kind::Photo: seconds += timing.photoSeconds; break;
        }
    }
    return seconds;
}

double waylineStopSeconds(const WaylinePlan& plan, const Flight& flight, StopScope scope,
                          const DjiStopTiming& timing) {
    const std::vector<WaylinePoint>& points = plan.points;
    double seconds = 0.0;
    for (std::size_t first = 0; first < points.size();) {
        std::size_t end = first;
        while (end < points.size() && points[end].leg == points[first].leg) ++end;
        if (counted(flight, points[first].leg, scope)) {
            std::vector<const WaylinePoint*> path;
            // A leg is flown from the end of the one before it. A route whose first waypoint
            // is the leg before's last point (a transit that ends at its start) begins there,
            // with the actions done there.
            if (scope == StopScope::Flight && first > 0) path.push_back(&points[first - 1]);
            if (scope == StopScope::Routes && first > 0 && points[first - 1].startsNextLeg &&
                !counted(flight, points[first - 1].leg, scope)) {
                path.push_back(&points[first - 1]);
                seconds += stopActionSeconds(points[first - 1], timing);
            }
            for (std::size_t i = first; i < end; ++i) {
                path.push_back(&points[i]);
                seconds += stopActionSeconds(points[i], timing);
            }
            seconds += horizontalSeconds(path, true, flight.timing) -
                       horizontalSeconds(path, false, flight.timing);
        }
        first = end;
    }
    return seconds;
}

}  // namespace tq::cpl::msn
