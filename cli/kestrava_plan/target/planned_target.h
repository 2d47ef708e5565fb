#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_feature.h>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/geofence.h"
#include "cli/kestrava_plan/target/target_note.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"
#include "host/entity.h"

namespace tq::cpl::msn {

struct SortieSummary;

/// The terrain check of a target's route, when the run checks routes against a terrain model.
struct TargetTerrain {
    /// The terrain along the route; none when the route was not checked.
    std::optional<TerrainProfile> profile;
    /// Why the route is not safe to fly over the terrain ("" when it is, or is not checked).
    std::string failure;
};

/// Conductors beside a route point: the heights their envelopes span there.
struct ConductorsBeside {
    double distance = 0.0;  ///< metres along the route from its first point
    double lowest = 0.0;    ///< metres above mean sea level
    double highest = 0.0;
};

/// The obstacle check of a target's flight, when the run checks against conductors or zones.
struct TargetObstacles {
    bool checked = false;  ///< the route was checked
    /// Metres from the route to the nearest conductor or tower; none when none is within
    /// reach, or the route was not checked.
    std::optional<double> nearest;
    FlightPosition nearestAt;  ///< where on the route
    std::string nearestName;   ///< `conductor "L7" (span 41-42)`
    /// Each route point's distance to the nearest conductor or tower (NaN beyond reach).
    std::vector<double> points;
    /// Why the flight is not clear of the obstacles ("" when it is, or is not checked).
    std::string failure;
    std::vector<FencePolygon> fence;  ///< for its mission
    /// Where the route passes within 50 m of a conductor (horizontally), sampled every 10 m
    /// or more (at most 200 places a route), when asked for.
    std::vector<ConductorsBeside> beside;
};

/// A target's own mission files, when the run writes missions per target: one for each
/// --mission pattern.
struct TargetMission {
    /// Each pattern's file bytes, in the order of the patterns, made on the planning thread
    /// ("" for none, and once staged).
    std::vector<std::string> bytes;
    /// Lines about the files that are no failure, such as a capped speed.
    std::vector<std::string> notes;
    /// Why the target got no mission file, or not every one, when they were asked for; the
    /// patterns' different reasons joined by "; " ("" otherwise).
    std::string failure;
    /// Seconds that the stops of the target's DJI wayline add to its route's time by the
    /// model (waylineStopSeconds over its route legs); 0 without a .kmz pattern.
    double routeStopSeconds = 0.0;

    /// Adds `reason` to failure, unless it says it already.
    void fail(const std::string& reason);
};

/// A target's place in the run's sorties, when the run flies sorties.
struct TargetSortie {
    /// What the split needs of the route (made on the planning thread); null without sorties,
    /// or when the target has no flight.
    std::shared_ptr<const SortieSummary> summary;
    /// The number of the sortie that flies the target (1, 2, ...); 0 for none.
    std::size_t number = 0;
    /// Why no sortie can fly the target ("" otherwise).
    std::string failure;
    /// The target's terrain or sortie failure is its sortie's ("sortie 3: ..."), said once on
    /// the sortie's own line rather than on every target's.
    bool saidForTheSortie = false;
};

/// One target as it passes the pipeline: its input, its plan, and one result per later stage.
struct PlannedTarget {
    std::string id;       ///< the input feature's id
    Target target;        ///< the target as the planner left it (route spacing set by it)
    Plan plan;            ///< the plan filled by the driver; its route is plan.path()
    std::string failure;  ///< why no route came back ("" when the plan holds a route)
    std::string name;     ///< the input's name for the target ("" without one)
    /// Lines about the target that are no failure: how it was read, a datum far from the
    /// terrain under its anchor; said once for all the targets that have them.
    std::vector<TargetNote> notes;
    /// The plug-ins' log lines while this target was planned, in order, as they logged them.
    std::vector<std::string> logLines;
    /// The route's features, built for the route writer on the planning thread.
    std::vector<OGRFeatureUniquePtr> features;
    /// What the aircraft flies for this target alone, from its launch to its landing: built on
    /// the planning thread for the terrain check, the measures and the mission encoders.
    std::optional<Flight> flight;
    /// Why no flight could be built for the target's route ("" when it has one or none was
    /// asked for).
    std::string flightFailure;
    TargetObstacles obstacles;  ///< the obstacle check's result
    TargetTerrain terrain;  ///< the terrain check's result
    TargetMission mission;  ///< the target's own mission file
    TargetSortie sortie;    ///< the sortie that flies it
    /// Metres along the route on the ellipsoid.
    double length = 0.0;
    /// Seconds of flight along the route at the target's "uavSpeed"; NaN when that is unknown.
    double duration = std::numeric_limits<double>::quiet_NaN();

    bool succeeded() const { return failure.empty(); }
    /// What became of the target, as the route's "status" field says it: "ok" when its route
    /// passed every check; "conductor", "terrain", "mission" or "sortie" (no sortie can fly it) when its
    /// route failed that later check; "failed" when it got no route.
    const char* status() const;
    /// Why the target failed, the line that the run reports for it ("" when its status is "ok").
    const std::string& reason() const;
};

/// "target ID" and, when the target has a name, " (NAME)": how messages name a target.
std::string targetLabel(const PlannedTarget& target);

}  // namespace tq::cpl::msn
