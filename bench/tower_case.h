#pragma once

// One tower-route planning request as a host makes it: a search-type-3 target, the caller's plan
// and the host's planner, re-planned through the driver callback KestravaPlanner::StaticReplan.

#include <vector>

#include "host/entity.h"
#include "host/planner.h"

namespace tq::cpl::msn::bench {

/// The geometry that fixes a tower route.
struct TowerLayout {
    Coordinate tower;    ///< the tower (longitude, latitude in degrees)
    Coordinate anchor;   ///< the target's anchor point, 150 m from the tower
    double gap;          ///< distance between stripes, metres (the planner's "flightPathGap")
    double featureSize;  ///< length of every stripe, metres
    int stripes;         ///< number of stripes
};

/// A tower target of `stripes` stripes, planned with the performer's orbit radius `orbitRadius`
/// metres (0: stripes joined directly; otherwise flyable turns).
class TowerCase {
public:
    TowerCase(int stripes, double orbitRadius);

    /// Re-plans the target into the plan, replacing the route it held.
    void replan();

    /// The plan's route (empty before the first replan()).
    const std::vector<Waypoint>& route() const;

    /// The route's geometry: the tower, anchor and stripe settings of the target and the stripe
    /// spacing the planner stored on it. Valid after the first replan().
    TowerLayout layout() const;

private:
    Planner host_;
    Plan plan_;
    Target target_;
};

}  // namespace tq::cpl::msn::bench
