#include "cli/kestrava_plan/sorties/sortie_flight.h"

#include <algorithm>
#include <stdexcept>

#include "cli/kestrava_plan/flight/flight_points.h"

namespace tq::cpl::msn {
namespace {

const FlightLeg& legOf(const Flight& flight, LegKind kind) {
    const auto found = std::find_if(flight.legs.begin(), flight.legs.end(),
                                    [kind](const FlightLeg& leg) { return leg.kind == kind; });
    if (found == flight.legs.end() ||
        (kind == LegKind::Route && found->waypoints.empty()))
        throw std::invalid_argument("a sortie's target flight has no route");
    return *found;
}

// The actions that end a target's route in its own flight (clearing its region of interest).
std::vector<FlightAction> endingActions(const Flight& flight) {
    const auto found =
        std::find_if(flight.legs.begin(), flight.legs.end(),
                     [](const FlightLeg& leg) { return leg.kind == LegKind::Return; });
    return found == flight.legs.end() ? std::vector<FlightAction>{} : found->actions;
}

class SortieFlightBuilder {
public:
    SortieFlightBuilder(const FlightPosition& launch, double transitSpeed)
        : transitSpeed_(transitSpeed) {
        flight_.launch = launch;
    }

    void addTarget(const Flight& own) {
        const FlightLeg& route = legOf(own, LegKind::Route);
        const std::size_t target = flight_.targets.size();
        flight_.targets.push_back(own.targets.at(route.target == FlightLeg::kNoTarget
                                                     ? 0
                                                     : route.target));
        const FlightWaypoint& start = route.waypoints.front();
        if (target == 0) {
            flight_.climbRate = own.climbRate;
            flight_.descentRate = own.descentRate;
            takeoff(start);
        }
        transitTo(start, target);
        FlightLeg flown = route;
        flown.target = target;
        last_ = flown.waypoints.back();
        ending_ = endingActions(own);
        flight_.legs.push_back(std::move(flown));
    }

    Flight finish() {
        FlightLeg back = leg(LegKind::Return, FlightLeg::kNoTarget);
        back.actions = ending_;
        back.waypoints.push_back(
            waypointAt(above(flight_.launch, last_.position.altitude), last_.heading));
        FlightLeg landing = leg(LegKind::Landing, FlightLeg::kNoTarget);
        landing.waypoints.push_back(waypointAt(flight_.launch, last_.heading));
        flight_.legs.push_back(std::move(back));
        flight_.legs.push_back(std::move(landing));
        return std::move(flight_);
    }

private:
    FlightLeg leg(LegKind kind, std::size_t target) const {
        FlightLeg made;
        made.kind = kind;
        made.speed = transitSpeed_;
        made.target = target;
        return made;
    }

    void takeoff(const FlightWaypoint& start) {
        FlightLeg up = leg(LegKind::Takeoff, FlightLeg::kNoTarget);
        const double top = std::max(flight_.launch.altitude, start.position.altitude);
        up.waypoints.push_back(waypointAt(above(flight_.launch, top), start.heading));
        last_ = up.waypoints.back();
        flight_.legs.push_back(std::move(up));
    }

    // From the end of the leg before (above the launch, or the last route's end) to above the
    // route's start, at the higher of the two altitudes.
    void transitTo(const FlightWaypoint& start, std::size_t target) {
        FlightLeg transit = leg(LegKind::Transit, target);
        transit.actions = std::move(ending_);
        ending_.clear();
        const double top = std::max(last_.position.altitude, start.position.altitude);
        if (top > last_.position.altitude)
            transit.waypoints.push_back(
                waypointAt(above(last_.position, top), last_.heading));
        transit.waypoints.push_back(waypointAt(above(start.position, top), start.heading));
        flight_.legs.push_back(std::move(transit));
    }

    double transitSpeed_;
    Flight flight_;
    FlightWaypoint last_;
    std::vector<FlightAction> ending_;
};

}  // namespace

Flight sortieFlight(const FlightPosition& launch, const std::vector<const Flight*>& flights,
                    double transitSpeed) {
    if (flights.empty()) throw std::invalid_argument("a sortie needs a target");
    SortieFlightBuilder builder(launch, transitSpeed);
    for (const Flight* own : flights) builder.addTarget(*own);
    return builder.finish();
}

}  // namespace tq::cpl::msn
