// How the run's lines name a sortie: by its number and its targets, in the order flown.

#include <string>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/sorties/sortie_report.h"

namespace tq::cpl::msn {
namespace {

TEST(SortieLabel, NamesTheSortieAndItsTargetsInTheOrderFlown) {
    PlannedSortie sortie;
    sortie.number = 3;
    sortie.ids = {"14", "16", "17"};
    EXPECT_EQ(sortieLabel(sortie), "sortie 3 (targets 14, 16, 17)");
    sortie.ids = {"A 7"};
    EXPECT_EQ(sortieLabel(sortie), "sortie 3 (target A 7)");
}

}  // namespace
}  // namespace tq::cpl::msn
