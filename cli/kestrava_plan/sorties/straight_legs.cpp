#include "cli/kestrava_plan/sorties/straight_legs.h"

namespace tq::cpl::msn {
namespace {

// Shorter legs are no motion to the time model either.
constexpr double kLeastLeg = 1e-3;

}  // namespace

StraightLegs::StraightLegs(double speed, const TimeModel& model)
    : speed_(speed), model_(model), full_(speed, model) {}

double StraightLegs::seconds(double metres) const {
    if (!(metres >= kLeastLeg)) return 0.0;
    // Up to speed and down again costs the ramp's duration over cruising all the way.
    if (full_.distance() <= metres / 2.0) return full_.duration() + metres / full_.peakSpeed();
    const SpeedRamp ramp = SpeedRamp::forLeg(metres, speed_, model_);
    return ramp.duration() + metres / ramp.peakSpeed();
}

}  // namespace tq::cpl::msn
