#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "host/entity.h"
#include "host/export.h"
#include "host/geo_spheroid.h"

namespace tq::cpl::msn {

/// Progress callback in GDAL's convention: (fraction done in [0, 1], message, user data);
/// returning 0 asks the operation to stop.
using ProgressFunc = std::function<int(double, const char*, void*)>;

/// Two consecutive points of a track: (second-to-last, last) or (first, second).
using TrackEnds = std::pair<Coordinate, Coordinate>;

struct PlannerState;

/// The framework's planner base. A planner holds an opaque pointer-sized value of its host and a
/// shared planning state (the current plan and a geodesic calculator): copies share the state.
/// Operations this host does not provide throw std::logic_error naming the operation.
class KESTRAVA_HOST_API Planner {
public:
    /// A fresh planning state: a new empty plan and a WGS84 calculator.
    Planner();
    /// Shares the other planner's state and copies its opaque value.
    Planner(const Planner& other);
    /// Shares the other planner's state (dropping the former one) and copies its opaque value.
    Planner& operator=(const Planner& other);
    virtual ~Planner();

    /// The current plan.
    virtual const Plan& result() const;
    /// The current plan; assigning a plan to it rebinds the planner to that plan's record.
    virtual Plan& result();

    /// Plans the target into result(): reports progress 0, takes the waypoints of
    /// planNormalRoute as the plan's route, reports progress 1. A progress callback that returns
    /// 0 stops re-planning with std::runtime_error ("re-planning stopped by the progress
    /// callback"); an empty callback is not called. Returns *this.
    virtual Planner& replan(Target& target, bool flag, ProgressFunc progress);

    virtual void doFollowTerrain(Route& route);
    virtual void doRotorFollowTerrain(Route& route);
    virtual void doFollowLine(Route& route);
    virtual void doRotorFollowLine(Route& route);
    virtual void doMonitoringFollowTerrain(Route& route);
    virtual void switchEnterPointByIndex(int index);
    virtual void saveRouteJSONFile(const CPLString& path);

    /// The route of a normal search; the base has none (std::logic_error).
    virtual std::vector<Waypoint> planNormalRoute(Target& target, ProgressFunc progress);
    virtual std::vector<Waypoint> planFeederRoute(Target& target, ProgressFunc progress);

    /// The turn from the end of one track into the start of the next: `previous` holds the last
    /// two points of the track flown so far, `current` the first two of the next one.
    /// With `flyable` true the result is the shortest path of arcs of the performer vehicle's
    /// orbit radius and straight lines between the two poses, sampled every `step` metres of path
    /// length, end points excluded; altitude runs linearly from the previous track's end to the
    /// next track's start, and every point keeps the fourth value of the previous track's end.
    /// With `flyable` false, an orbit radius or a step that is not a positive finite number, or a
    /// track shorter than 1 mm (it has no heading), no points are returned (the tracks are joined
    /// directly). Throws std::invalid_argument when a
    /// longitude or latitude is not finite or a latitude lies outside [-90, 90], and
    /// std::length_error when the turn would need more than 10000 points (an absurd radius).
    virtual std::vector<Waypoint> planCornerRoute(const TrackEnds& previous,
                                                  const TrackEnds& current, bool flyable,
                                                  double step);
    virtual std::vector<Waypoint> planFollowRoute(Target& target, ProgressFunc progress);

    /// The host's opaque value (the planner copies it around and never interprets it).
    void* opaque() const { return opaque_; }
    void setOpaque(void* value) { opaque_ = value; }

protected:
    /// The geodesic calculator of the shared state.
    GeoSpheroid& spheroid();
    const GeoSpheroid& spheroid() const;

private:
    void* opaque_ = nullptr;
    std::shared_ptr<PlannerState> state_;
};

}  // namespace tq::cpl::msn
