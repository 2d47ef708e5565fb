// How durations are said in messages and summaries: one rounding (whole seconds, up), one
// saturation, and summaries whose figures agree with each other.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/duration_text.h"
#include "cli/kestrava_plan/sorties/sortie_report.h"

namespace tq::cpl::msn {
namespace {

// Runs two tables of cases through the duration wording. The first feeds single values in seconds
// straight to durationText; the second builds sorties, adds them to a SortieTotals and compares
// the whole summary sentence. Both compare exact text, so a change of wording or rounding has to
// be made in the expected strings too.
struct DurationCase {
    const char* name;
    double seconds;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would show the raw bytes of the case.
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class DurationText : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationText, RoundsUpToWholeSecondsAndSaturates) {
    EXPECT_EQ(durationText(GetParam().seconds), GetParam().text);
}

// 222.2 s goes up to 223 s, which is 3 min 43 s, yet an excess of 1e-7 s is dropped while 0.01 s
// costs a full second. Rounding comes before the split into units: 3599.5 s becomes 3600 s and
// reads as one hour, not 59 min 60 s. The limit of 36e6 s is itself still written out. The last
// argument turns each name into part of the test's name, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Durations, DurationText,
    testing::Values(
        DurationCase{"Zero", 0.0, "0 min 0 s"},
        DurationCase{"NegativeIsZero", -5.0, "0 min 0 s"},
        DurationCase{"FractionRoundsUp", 222.2, "3 min 43 s"},
        DurationCase{"ModelRoundingIsNoLongerFlight", 1200.0 + 1e-7, "20 min 0 s"},
        DurationCase{"JustOverASecond", 1200.01, "20 min 1 s"},
        DurationCase{"LastSecondBelowAnHour", 3599.5, "1 h 0 min 0 s"},
        DurationCase{"Hours", 4 * 3600.0 + 21 * 60.0 + 5.0, "4 h 21 min 5 s"},
        DurationCase{"TenThousandHours", 36e6, "10000 h 0 min 0 s"},
        DurationCase{"BeyondTenThousandHours", 36e6 + 1.0, "more than 10 000 h"},
        DurationCase{"BeyondWholeSeconds", 1e300, "more than 10 000 h"},
        DurationCase{"Infinity", std::numeric_limits<double>::infinity(), "more than 10 000 h"},
        DurationCase{"Unknown", std::nan(""), "an unknown time"}),
    [](const testing::TestParamInfo<DurationCase>& info) { return info.param.name; });

PlannedSortie sortieOf(double duration, double budget) {
    PlannedSortie sortie;
    sortie.number = 1;
    sortie.duration = duration;
    sortie.budget = budget;
    return sortie;
}

struct TotalsCase {
    const char* name;
    std::vector<double> durations;  ///< of the sorties, seconds
    const char* summary;
    std::vector<const char*> statuses = {};  ///< of the sorties; "ok" for each without
};

void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.name; }

class SortieSummary : public testing::TestWithParam<TotalsCase> {};

// The total and the longest are rounded alike: one sortie's total is its own time.
TEST_P(SortieSummary, FiguresAgreeWithEachOther) {
    SortieTotals totals;
    const TotalsCase& c = GetParam();
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
        // The budget of 1200 s is the "20 min 0 s a battery" in the expected texts.
        PlannedSortie sortie = sortieOf(c.durations[i], 1200.0);
        // The status list may be shorter than the durations; sorties past its end keep the default
        // status.
        if (i < c.statuses.size()) sortie.status = c.statuses[i];
        totals.add(sortie);
    }
    EXPECT_EQ(totals.summary(), GetParam().summary);
}

// TwoSorties shows that the sum is taken before rounding: 600.4 + 1199.6 gives 1800 s, whereas
// rounding first would give 601 + 1200 = 1801 s. In OneFailed, 600 + 500 = 1100 s is 18 min 20 s.
INSTANTIATE_TEST_SUITE_P(
    Totals, SortieSummary,
    testing::Values(
        TotalsCase{"OneSortie", {222.2}, "1 sortie, 3 min 43 s of flight, the longest 3 min 43 s "
                                          "of 20 min 0 s a battery"},
        TotalsCase{"TwoSorties", {600.4, 1199.6}, "2 sorties, 30 min 0 s of flight, the longest "
                                                  "20 min 0 s of 20 min 0 s a battery"},
        TotalsCase{"NoSortie", {}, "0 sorties"},
        TotalsCase{"EndlessFlight", {1e300, 1e300},
                   "2 sorties, more than 10 000 h of flight, the longest more than 10 000 h of "
                   "20 min 0 s a battery"},
        // A failed sortie, longer than a battery allows, is neither flight nor the longest.
        TotalsCase{"OneFailed",
                   {600.0, 1238.0, 500.0},
                   "3 sorties, 1 failed; 18 min 20 s of flight, the longest 10 min 0 s of 20 min "
                   "0 s a battery",
                   {"ok", "budget", "ok"}},
        TotalsCase{"AllFailed", {700.0, 1000.0}, "2 sorties, 2 failed", {"terrain", "mission"}}),
    [](const testing::TestParamInfo<TotalsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tq::cpl::msn
