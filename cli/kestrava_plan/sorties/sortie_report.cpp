#include "cli/kestrava_plan/sorties/sortie_report.h"

#include <algorithm>
#include <cmath>

#include "cli/kestrava_plan/duration_text.h"

namespace tq::cpl::msn {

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
    if (sortie.duration > sortie.budget + kSecondsTolerance)
        return "needs " + durationText(sortie.duration) + " of flight, a battery allows " +
               durationText(sortie.budget);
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
    // Without a sortie there is no flight time and no battery to compare it with.
    if (sorties == 0) return text;
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    if (failed == sorties) return text;
    return text + (failed > 0 ? "; " : ", ") + durationText(seconds) + " of flight, the longest " +
           durationText(longest) + " of " + durationText(budget) + " a battery";
}

}  // namespace tq::cpl::msn
