// The run's summary of its sorties: flown sorties and their time apart from the failed ones,
// whose time is no flight.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/sorties/sortie_report.h"

namespace tq::cpl::msn {
namespace {

struct SummaryCase {
    const char* name;
    std::vector<std::pair<double, const char*>> sorties;  // duration in seconds, status
    const char* summary;
};

TEST(SortieSummary, CountsFlownSortiesAndTheirTimeApartFromFailedOnes) {
    const SummaryCase cases[] = {
        {"AllFlown", {{600.0, "ok"}, {500.0, "ok"}},
         "2 sorties, 18 min 20 s of flight, the longest 10 min 0 s of 16 min 0 s a battery"},
        // The failed sortie, longer than a battery allows, is neither flight nor the longest.
        {"OneFailed", {{600.0, "ok"}, {1238.0, "budget"}, {500.0, "ok"}},
         "3 sorties, 1 failed; 18 min 20 s of flight, the longest 10 min 0 s of 16 min 0 s a "
         "battery"},
        {"AllFailed", {{700.0, "terrain"}, {1000.0, "budget"}}, "2 sorties, 2 failed"},
        {"OneOfAnHour", {{3725.0, "ok"}},
         "1 sortie, 1 h 2 min 5 s of flight, the longest 62 min 5 s of 16 min 0 s a battery"},
    };
    for (const SummaryCase& c : cases) {
        SortieTotals totals;
        for (const auto& [duration, status] : c.sorties) {
            PlannedSortie sortie;
            sortie.duration = duration;
            sortie.budget = 960.0;
            sortie.status = status;
            totals.add(sortie);
        }
        EXPECT_EQ(totals.summary(), c.summary) << c.name;
    }
}

TEST(SortieSummary, ASortiesLineNamesItsTargetsInTheOrderFlown) {
    PlannedSortie sortie;
    sortie.number = 3;
    sortie.ids = {"14", "16", "17"};
    EXPECT_EQ(sortieLabel(sortie), "sortie 3 (targets 14, 16, 17)");
    sortie.ids = {"A 7"};
    EXPECT_EQ(sortieLabel(sortie), "sortie 3 (target A 7)");
}

}  // namespace
}  // namespace tq::cpl::msn
