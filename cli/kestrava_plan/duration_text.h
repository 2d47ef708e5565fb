#pragma once

#include <string>

namespace tq::cpl::msn {

/// Seconds by which a sum of the time model may exceed a figure and still be that figure: the
/// rounding of the model's sums, not a longer flight.
constexpr double kSecondsTolerance = 1e-6;

/// How every duration is said: whole seconds, rounded up (less kSecondsTolerance), as
/// "31 min 10 s", or "4 h 21 min 5 s" from an hour on; "more than 10 000 h" beyond that (also
/// for infinity); "an unknown time" for NaN. Negative durations are 0.
std::string durationText(double seconds);

}  // namespace tq::cpl::msn
