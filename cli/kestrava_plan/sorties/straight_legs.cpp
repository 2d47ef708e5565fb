#include "cli/kestrava_plan/sorties/straight_legs.h"

namespace tq::cpl::msn {
namespace {

// Shorter legs are no motion to the time model either.
constexpr double kLeastLeg = 1e-3;
// Short legs remembered at most; then the memory starts again.
constexpr std::size_t kMostRemembered = 1 << 16;

}  // namespace

StraightLegs::StraightLegs(double speed, const TimeModel& model)
    : speed_(speed), model_(model), full_(speed, model) {}

double StraightLegs::seconds(double metres) const {
    if (!(metres >= kLeastLeg)) return 0.0;
    // Up to speed and down again costs the ramp's duration over cruising all the way.
    if (full_.distance() <= metres / 2.0) return full_.duration() + metres / full_.peakSpeed();
    const auto known = shortLegs_.find(metres);
    if (known != shortLegs_.end()) return known->second;
    if (shortLegs_.size() >= kMostRemembered) shortLegs_.clear();
    const SpeedRamp ramp = SpeedRamp::forLeg(metres, speed_, model_);
    const double seconds = ramp.duration() + metres / ramp.peakSpeed();
    shortLegs_.emplace(metres, seconds);
    return seconds;
}

}  // namespace tq::cpl::msn
