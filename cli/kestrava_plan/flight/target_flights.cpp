#include "cli/kestrava_plan/flight/target_flights.h"

#include <stdexcept>

namespace tq::cpl::msn {

TargetFlights::TargetFlights(FlightSettings settings) : settings_(std::move(settings)) {
    if (settings_.altitudeReference == HeightReference::Ellipsoid) geoids_.emplace();
}

void TargetFlights::build(PlannedTarget& target) const {
    if (!target.succeeded()) return;
    std::optional<GeoidPool::Lease> geoid;
    if (geoids_) geoid.emplace(geoids_->borrow());
    try {
        target.flight = buildTargetFlight(target, settings_, geoid ? &**geoid : nullptr);
    } catch (const std::runtime_error& error) {
        target.flightFailure = error.what();
    }
}

}  // namespace tq::cpl::msn
