#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/kestrava_plan/obstacles/obstacles.h"

namespace tq::cpl::msn {

/// The kinds of obstacle.
enum class ObstacleKind { Conductor, Tower, Zone };

/// Which kinds a question is about.
struct ObstacleKinds {
    bool conductors = true;
    bool towers = true;
    bool zones = true;
};

/// Where a flight's path comes closest to one obstacle.
struct Encounter {
    ObstacleKind kind = ObstacleKind::Conductor;
    std::size_t index = 0;   ///< into Obstacles::spans, towers or zones, by kind
    double distance = 0.0;   ///< metres, 0 where the path touches or enters the obstacle
    double required = 0.0;   ///< the obstacle's clearance, metres
    FlightPosition at;       ///< the path's point there
    double along = 0.0;      ///< metres along the path, horizontally, to that point

    /// True where the path comes closer than the obstacle's clearance.
    bool tooClose() const { return distance < required; }
};

/// How close a path comes to the obstacles.
struct PathClearance {
    /// The least distance to any obstacle within reach; none when nothing is within reach.
    std::optional<Encounter> nearest;
    /// The encounter that falls shortest of its clearance (distance less clearance least).
    std::optional<Encounter> worst;
};

/// The obstacles with a spatial index (an R-tree of their bounding boxes in Earth-centred
/// coordinates, so that neither the antimeridian nor the poles are special), answering one
/// question: how close does a path come to them, and where.
///
/// A path is a list of positions flown in order, each segment along its geodesic with its
/// altitude linear along it. Distances are 3-D, in metres: to a conductor span's catenary
/// envelope (see CatenarySpan) in the span's vertical plane, to a tower's cylinder, to a zone's
/// prism (its polygon from floor to ceiling). They are exact to a few millimetres for obstacles
/// within a few kilometres of each other (each span is measured in its own tangent frame, the
/// path in pieces of at most 250 m). Safe to use from several threads at once.
class ObstacleModel {
public:
    /// `obstacles` must be valid (see readConductors, readNoFlyZones).
    explicit ObstacleModel(Obstacles obstacles);
    ~ObstacleModel();
    ObstacleModel(const ObstacleModel&) = delete;
    ObstacleModel& operator=(const ObstacleModel&) = delete;

    const Obstacles& obstacles() const;
    bool empty() const;

    /// How close `path` comes to the obstacles of `kinds` whose bounding boxes lie within
    /// `reach` metres of it; a path of one position is that point.
    PathClearance clearance(const std::vector<FlightPosition>& path, double reach,
                            ObstacleKinds kinds = {}) const;

    /// The zones (indices into Obstacles::zones, ascending) whose bounding boxes lie within
    /// `reach` metres of `path`'s: a superset of those within reach of the path itself.
    std::vector<std::size_t> zonesNear(const std::vector<FlightPosition>& path,
                                       double reach) const;

    /// The conductors' heights beside `at`: the lowest and highest height of the envelopes of
    /// the spans whose vertical planes pass within `reach` metres of it (horizontally, between
    /// their attachments); none where none does.
    std::optional<std::pair<double, double>> conductorHeights(const FlightPosition& at,
                                                              double reach) const;

    /// How messages name an obstacle: `conductor "L7 phase 2" (span 41-42)`,
    /// `tower 41 of "L7 phase 2"`, `no-fly zone "Airfield"`.
    std::string name(ObstacleKind kind, std::size_t index) const;

private:
    struct Index;
    std::unique_ptr<Index> index_;
};

}  // namespace tq::cpl::msn
