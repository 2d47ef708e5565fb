#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/planner.h"
#include "planner/export.h"

/// Registers the planner driver "Kestrava" ("Kestrava Planner") once; when a driver of that name
/// is already registered the registry is left untouched and nothing is allocated.
extern "C" KESTRAVA_API void Register_Kestrava();

namespace tq::cpl::msn {

/// A set of parallel tracks, each an ordered list of points.
using Tracks = std::vector<std::vector<Coordinate>>;

/// The Kestrava route planner: tower search routes (search type 3) and re-planning of the other
/// search types through sibling planners. Holds no data of its own beyond the Planner base.
class KESTRAVA_API KestravaPlanner : public Planner {
public:
    /// A fresh planning state; also registers the sibling driver "Dovetail".
    KestravaPlanner();
    /// Shares the other planner's state; registers nothing.
    KestravaPlanner(const KestravaPlanner& other);
    KestravaPlanner& operator=(const KestravaPlanner& other);
    ~KestravaPlanner() override;

    /// Re-plans `target` into result() by its property "k310SearchType": 1 and 2 through the
    /// driver "Dovetail", 3 through the tower route, 4 through the driver "Quillon".
    /// Throws std::invalid_argument for any other type and std::runtime_error when the needed
    /// driver is not registered; both before the plan is touched.
    Planner& replan(Target& target, bool flag, ProgressFunc progress) override;

    /// The driver callback: re-plans `target` into `plan` (the caller's plan record is filled in
    /// place) with a local planner that carries `planner`'s opaque value.
    static void StaticReplan(Planner& planner, Plan& plan, Target& target, bool flag,
                             ProgressFunc progress);

protected:
    /// The tower search route for `target`; never throws (failures are logged and give an empty
    /// route).
    std::vector<Waypoint> planNormalRoute(Target& target, ProgressFunc progress) override;

    /// The six derived imaging and flight parameters for `target`: "flightPathGap",
    /// "starePointGap", "stareLength" (metres), "initTheta" (radians), "stareTime" and
    /// "transTime" (seconds).
    std::unordered_map<std::string, double> initParams(const Target& target);

private:
    /// initParams, also giving the focal length (millimetres) that the camera model chose.
    std::unordered_map<std::string, double> imagingParams(const Target& target,
                                                          double& focalLength);

protected:

    /// `track` followed by `count` copies, copy k displaced k × `spacing` metres towards
    /// `bearing` degrees; with `alternate` the odd copies run backwards. An empty track or a count
    /// of 0 gives one empty track.
    Tracks moveCopy(const std::vector<Coordinate>& track, double bearing, double spacing,
                    std::size_t count, bool alternate);
};

}  // namespace tq::cpl::msn
