#pragma once

#include <string>

namespace tq::cpl::msn {

/// "31 min 10 s": whole seconds, rounded up.
std::string minutesAndSeconds(double seconds);

/// "4 h 21 min 5 s", or "23 min 50 s" below an hour: whole seconds, rounded to the nearest.
std::string hoursMinutesSeconds(double seconds);

/// "0 h 04 min 28 s": whole seconds, rounded to the nearest, between 0 and the longest that
/// can be counted.
std::string clockText(double seconds);

}  // namespace tq::cpl::msn
