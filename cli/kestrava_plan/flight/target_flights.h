#pragma once

#include <optional>

#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

/// The pipeline's flight stage: builds each planned target's own flight on the planning
/// threads, for the terrain check, the measures and the mission encoders after it.
class TargetFlights {
public:
    /// Throws RunError when the settings' heights are ellipsoid heights and PROJ cannot use
    /// its EGM96 grid: before any planning.
    explicit TargetFlights(FlightSettings settings);

    /// Sets `target`'s flight, or its flightFailure with the reason ("no mission: ...") when
    /// none can be made. A target without a route is left as it is. Safe to call from several
    /// threads on different targets.
    void build(PlannedTarget& target) const;

private:
    FlightSettings settings_;
    std::optional<GeoidPool> geoids_;  ///< for flights from ellipsoid heights
};

}  // namespace tq::cpl::msn
