#include "cli/kestrava_plan/duration_text.h"

#include <algorithm>
#include <cmath>

#include <cpl_string.h>

namespace tq::cpl::msn {
namespace {

// The longest flight time that whole seconds can count.
constexpr double kMostSeconds = 9.0e18;

}  // namespace

std::string minutesAndSeconds(double seconds) {
    const long long whole = static_cast<long long>(std::ceil(seconds - 1e-9));
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string hoursMinutesSeconds(double seconds) {
    const long long whole = std::llround(seconds);
    if (whole < 3600) return minutesAndSeconds(static_cast<double>(whole));
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min " +
           std::to_string(whole % 60) + " s";
}

std::string clockText(double seconds) {
    const long long whole = std::llround(std::clamp(seconds, 0.0, kMostSeconds));
    return CPLString().Printf("%lld h %02lld min %02lld s", whole / 3600, whole / 60 % 60,
                              whole % 60);
}

}  // namespace tq::cpl::msn
