#include "cli/kestrava_plan/duration_text.h"

#include <cmath>

namespace tq::cpl::msn {
namespace {

// The longest duration said in hours, minutes and seconds: far beyond any battery or batch,
// and well within the whole seconds that a long long counts.
constexpr double kMostSeconds = 10000.0 * 3600.0;

}  // namespace

std::string durationText(double seconds) {
    if (std::isnan(seconds)) return "an unknown time";
    const double rounded = std::ceil(seconds - kSecondsTolerance);
    if (rounded > kMostSeconds) return "more than 10 000 h";
    const long long whole = rounded > 0.0 ? static_cast<long long>(rounded) : 0;
    const std::string minutes =
        std::to_string(whole / 60 % 60) + " min " + std::to_string(whole % 60) + " s";
    return whole < 3600 ? minutes : std::to_string(whole / 3600) + " h " + minutes;
}

}  // namespace tq::cpl::msn
