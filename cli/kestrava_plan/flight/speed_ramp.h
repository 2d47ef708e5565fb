#pragma once

// One speed change of the waypoint navigation: from rest to a peak speed along a straight leg,
// with limited acceleration and jerk. The acceleration rises to its peak, holds there and falls
// back to zero; the jerk that raises it grows and shrinks smoothly (a raised cosine over the
// jerk rise time) rather than jumping. Slowing down to rest at the end of a leg is the same
// motion backwards in time.

#include <array>

#include "cli/kestrava_plan/flight/flight_time.h"

namespace tq::cpl::msn {

/// Where a ramp is at a moment of it.
struct RampState {
    double distance = 0.0;      ///< metres from the start
    double speed = 0.0;         ///< metres per second
    double acceleration = 0.0;  ///< metres per second squared
};

class SpeedRamp {
public:
    /// The ramp from rest to `peakSpeed` (m/s, at least 0) as fast as the model's
    /// acceleration, jerk and jerk rise time allow.
    SpeedRamp(double peakSpeed, const TimeModel& model);

    /// The fastest ramp for a straight leg of `length` metres flown at most at `speed`: its
    /// ramp up and its ramp down fit into the leg together.
    static SpeedRamp forLeg(double length, double speed, const TimeModel& model);

    double peakSpeed() const { return peakSpeed_; }
    /// Seconds from rest to the peak speed.
    double duration() const { return duration_; }
    /// Metres from rest to the peak speed (half the peak speed times the duration, since the
    /// speed rises symmetrically about the middle of the ramp).
    double distance() const { return 0.5 * peakSpeed_ * duration_; }
    /// The state `seconds` after the start, for 0 <= seconds <= duration().
    RampState at(double seconds) const;

private:
    // A stretch of the ramp with one shape of jerk.
    struct Piece {
        enum class Shape { Constant, RisingCosine, FallingCosine } shape = Shape::Constant;
        double seconds = 0.0;
        double jerk = 0.0;  // the jerk's value (Constant) or its peak (the cosines)
    };

    void addRise(double peakAcceleration, double sign, const TimeModel& model);

    double peakSpeed_ = 0.0;
    double duration_ = 0.0;
    std::array<Piece, 7> pieces_{};
    int pieceCount_ = 0;
};

}  // namespace tq::cpl::msn
