#include "cli/kestrava_plan/sorties/sortie_report.h"

#include <algorithm>
#include <cmath>

namespace tq::cpl::msn {
namespace {

// Rounding of the time model's sums, not a longer flight.
constexpr double kRounding = 1e-6;

std::string hoursMinutesSeconds(double seconds) {
    const long long whole = std::llround(seconds);
    if (whole < 3600) return minutesAndSeconds(static_cast<double>(whole));
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min " +
           std::to_string(whole % 60) + " s";
}

}  // namespace

std::string sortieMissionPattern(const std::string& pattern) {
    std::string keyed = pattern;
    for (std::size_t at = keyed.find("{sortie}"); at != std::string::npos;
         at = keyed.find("{sortie}", at))
        keyed.replace(at, 8, "{id}");
    return keyed;
}

std::string withSortieKey(const std::string& message) {
    std::string text = message;
    for (std::size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at))
        text.replace(at, 4, "{sortie}");
    return text;
}

std::string sortieFailure(const PlannedSortie& sortie) {
    if (!std::isfinite(sortie.duration))
        return "its flight time is unknown";
    if (sortie.duration > sortie.budget + kRounding)
        return "needs " + minutesAndSeconds(sortie.duration) + " of flight, a battery allows " +
               minutesAndSeconds(sortie.budget);
    return {};
}

std::string sortieLabel(const PlannedSortie& sortie) {
    std::string ids;
    for (const std::string& id : sortie.ids) ids += (ids.empty() ? "" : ", ") + id;
    return "sortie " + std::to_string(sortie.number) + " (" +
           (sortie.ids.size() == 1 ? "target " : "targets ") + ids + ")";
}

void SortieTotals::add(const PlannedSortie& sortie) {
    ++sorties;
    budget = sortie.budget;
    if (sortie.status != "ok") {
        ++failed;
        return;
    }
    if (std::isfinite(sortie.duration)) {
        seconds += sortie.duration;
        longest = std::max(longest, sortie.duration);
    }
}

std::string SortieTotals::summary() const {
    std::string text = std::to_string(sorties) + (sorties == 1 ? " sortie" : " sorties");
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    if (failed == sorties) return text;
    return text + (failed > 0 ? "; " : ", ") + hoursMinutesSeconds(seconds) +
           " of flight, the longest " + minutesAndSeconds(longest) + " of " +
           minutesAndSeconds(budget) + " a battery";
}

}  // namespace tq::cpl::msn
