#pragma once

#include <unordered_map>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/flight/speed_ramp.h"

namespace tq::cpl::msn {

/// The time model's seconds for straight legs at one speed, from rest to rest, by their length
/// alone: a transit is one such leg. The ramp to the full speed is made once; legs too short to
/// reach it are remembered, as finding their ramp takes a search. Not for several threads.
class StraightLegs {
public:
    /// `speed` in metres per second, above 0.
    StraightLegs(double speed, const TimeModel& model);

    /// Seconds to fly `metres` in a straight line from rest to rest; 0 for no distance.
    double seconds(double metres) const;
    double speed() const { return speed_; }

private:
    double speed_;
    TimeModel model_;
    SpeedRamp full_;  // the ramp to the full speed, for every leg long enough to reach it
    mutable std::unordered_map<double, double> shortLegs_;  // seconds by metres
};

}  // namespace tq::cpl::msn
