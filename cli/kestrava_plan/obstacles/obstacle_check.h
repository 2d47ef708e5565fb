#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/geofence.h"
#include "cli/kestrava_plan/obstacles/flight_fence.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn {

/// How close a route comes to the conductors and towers, and whether it keeps clear of every
/// obstacle.
struct RouteClearance {
    /// Where the route comes nearest a conductor or tower; none when none is within reach
    /// (kObstacleReach).
    std::optional<Encounter> nearest;
    /// Each route point's distance to the nearest conductor or tower, metres; NaN beyond reach.
    std::vector<double> points;
    /// "route: 6.2 m from conductor ... below 12.6 m" when the route comes closer to an
    /// obstacle (a no-fly zone included) than its clearance; "" when it keeps clear.
    std::string failure;
};

/// The least clearance of a run: where, and of which target or sortie.
struct RunClearance {
    std::optional<Encounter> nearest;
    std::string of;  ///< "target 41 (Tower 41)", "sortie 3"
};

/// What the obstacle check made of one flight.
struct FlightObstacles {
    RouteClearance route;  ///< of the flight's routes together
    LegClearing legs;      ///< what was done to the legs outside the routes
    /// Every failing part, in the order flown, joined by "; " ("" when the flight is clear).
    std::string failure;
    std::vector<FencePolygon> fence;  ///< for the flight's mission
};

/// The pipeline's obstacle check: the one question of the obstacle model asked of every leg of
/// a flight. Routes are not moved (their stripes are the target's own): one too close fails.
/// The take-off, transits and return are raised or routed around (see clearFlightLegs) and
/// checked again. Safe to call from several threads at once.
class ObstacleCheck {
public:
    ObstacleCheck(const ObstacleModel& model, const FenceSettings& fence);

    /// The clearance of a route's positions (above mean sea level), flown in order.
    RouteClearance route(const std::vector<FlightPosition>& positions) const;
    /// Checks every leg of `flight` (a one-target flight or a sortie), moving those that may
    /// move, and draws its fence unless drawFences(false).
    FlightObstacles flight(Flight& flight) const;
    /// Where the whole of `flight` comes nearest a conductor or tower; none beyond reach.
    std::optional<Encounter> nearestOf(const Flight& flight) const;
    /// The fence of `flight` (see flightFence) with the zones near it.
    std::vector<FencePolygon> fenceOf(const Flight& flight) const;
    /// Checks the routes of `flight` alone, for a target whose legs around its route are flown
    /// by its sortie.
    RouteClearance routesOf(const Flight& flight) const;

    const ObstacleModel& model() const { return model_; }
    /// Whether flights get a fence: only missions that can carry one need it (default true).
    void drawFences(bool draw) { fences_ = draw; }
    bool drawsFences() const { return fences_; }

private:
    const ObstacleModel& model_;
    FenceSettings fence_;
    bool fences_ = true;
};

}  // namespace tq::cpl::msn
