#include "cli/kestrava_plan/flight/speed_ramp.h"

#include <algorithm>
#include <cmath>

namespace tq::cpl::msn {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Newton steps for the cubic of a short leg's ramp: it converges from above in a handful.
constexpr int kNewtonSteps = 12;

// Seconds for the acceleration to rise from zero to `peak`: the jerk rises over the rise
// time, holds at its limit as long as needed and falls over the rise time again; when even
// that is too much, it rises and falls at once with a lower peak.
double riseSeconds(double peak, const TimeModel& model) {
    const double rise = model.jerkRiseTime;
    if (rise <= 0.0) return peak / model.jerk;
    return peak >= model.jerk * rise ? rise + peak / model.jerk : 2.0 * rise;
}

// The peak acceleration of a ramp that reaches `speed` without holding its acceleration: the
// speed gained is the peak times the rise time.
double peakWithoutHold(double speed, const TimeModel& model) {
    const double rise = model.jerkRiseTime;
    const double jerk = model.jerk;
    if (rise <= 0.0) return std::sqrt(jerk * speed);
    if (speed >= 2.0 * jerk * rise * rise)  // peak * (rise + peak / jerk) = speed
        return 2.0 * speed / (rise + std::sqrt(rise * rise + 4.0 * speed / jerk));
    return speed / (2.0 * rise);
}

// The peak speed of the ramp that covers `distance` metres, the most a leg of twice that
// allows. A ramp that holds its full acceleration A for h seconds after a rise of T covers
// V (T + V / A) / 2 at V = A (T + h); one that does not, with a peak acceleration a and a rise
// of T(a), covers a T(a)^2 at V = a T(a).
double peakForDistance(double distance, const TimeModel& model) {
    const double A = model.acceleration;
    const double J = model.jerk;
    const double rise = model.jerkRiseTime;
    const double fullRise = riseSeconds(A, model);
    if (distance >= A * fullRise * fullRise)  // V^2 / A + T V - 2 distance = 0
        return 4.0 * distance / (fullRise + std::sqrt(fullRise * fullRise + 8.0 * distance / A));
    if (rise <= 0.0) {  // a^3 / J^2 = distance
        const double peak = std::cbrt(distance * J * J);
        return peak * peak / J;
    }
    if (distance < 4.0 * J * rise * rise * rise) {  // the jerk never reaches J: a 4 rise^2
        const double peak = distance / (4.0 * rise * rise);
        return peak * 2.0 * rise;
    }
    // T = rise + a / J: J (T - rise) T^2 = distance, a cubic in T with one root above 2 rise.
    double T = std::cbrt(distance / J) + rise;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const double f = T * T * T - rise * T * T - distance / J;
        const double slope = 3.0 * T * T - 2.0 * rise * T;
        const double next = T - f / slope;
        if (!(next < T)) break;
        T = next;
    }
    return J * (T - rise) * T;
}

struct Kinematics {
    double acceleration = 0.0;
    double speed = 0.0;
    double distance = 0.0;
};

// Moves `k` on by `t` seconds of constant jerk.
void constantJerk(Kinematics& k, double t, double jerk) {
    k.distance += k.speed * t + k.acceleration * t * t / 2.0 + jerk * t * t * t / 6.0;
    k.speed += k.acceleration * t + jerk * t * t / 2.0;
    k.acceleration += jerk * t;
}

// Moves `k` on by `t` seconds of a jerk of (peak / 2)(1 - cos(pi t / T)) (rising, `sign` -1)
// or (peak / 2)(1 + cos(pi t / T)) (falling, `sign` +1), integrated by hand.
void cosineJerk(Kinematics& k, double t, double T, double peak, double sign) {
    const double w = kPi / T;
    const double half = peak / 2.0;
    const double s = std::sin(w * t);
    const double c = std::cos(w * t);
    k.distance += k.speed * t + k.acceleration * t * t / 2.0 +
                  half * (t * t * t / 6.0 + sign * (t / (w * w) - s / (w * w * w)));
    k.speed += k.acceleration * t + half * (t * t / 2.0 + sign * (1.0 - c) / (w * w));
    k.acceleration += half * (t + sign * s / w);
}

}  // namespace

void SpeedRamp::addRise(double peakAcceleration, double sign, const TimeModel& model) {
    const double rise = model.jerkRiseTime;
    if (rise <= 0.0) {
        pieces_[pieceCount_++] = {Piece::Shape::Constant, peakAcceleration / model.jerk,
                                  sign * model.jerk};
        return;
    }
    const double jerk = std::min(model.jerk, peakAcceleration / rise);
    const double hold = std::max(0.0, peakAcceleration / jerk - rise);
    pieces_[pieceCount_++] = {Piece::Shape::RisingCosine, rise, sign * jerk};
    pieces_[pieceCount_++] = {Piece::Shape::Constant, hold, sign * jerk};
    pieces_[pieceCount_++] = {Piece::Shape::FallingCosine, rise, sign * jerk};
}

SpeedRamp::SpeedRamp(double peakSpeed, const TimeModel& model) : peakSpeed_(peakSpeed) {
    if (!(peakSpeed > 0.0)) return;
    const double fullRise = riseSeconds(model.acceleration, model);
    double peak = model.acceleration;
    double hold = 0.0;
    if (peakSpeed >= peak * fullRise)
        hold = peakSpeed / peak - fullRise;
    else
        peak = peakWithoutHold(peakSpeed, model);
    addRise(peak, 1.0, model);
    pieces_[pieceCount_++] = {Piece::Shape::Constant, hold, 0.0};
    addRise(peak, -1.0, model);
    duration_ = 2.0 * riseSeconds(peak, model) + hold;
}

SpeedRamp SpeedRamp::forLeg(double length, double speed, const TimeModel& model) {
    return SpeedRamp(std::min(speed, peakForDistance(length / 2.0, model)), model);
}

RampState SpeedRamp::at(double seconds) const {
    Kinematics k;
    double left = std::clamp(seconds, 0.0, duration_);
    for (int i = 0; i < pieceCount_ && left > 0.0; ++i) {
        const Piece& piece = pieces_[i];
        const double t = std::min(left, piece.seconds);
        if (piece.shape == Piece::Shape::Constant)
            constantJerk(k, t, piece.jerk);
        else
            cosineJerk(k, t, piece.seconds, piece.jerk,
                       piece.shape == Piece::Shape::RisingCosine ? -1.0 : 1.0);
        left -= t;
    }
    return {k.distance, k.speed, k.acceleration};
}

}  // namespace tq::cpl::msn
