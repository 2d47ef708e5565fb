// Lines that many targets have for the same reason are said once, with the count and the first
// ids; a reason of one target keeps that target's own line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/reporting/repeated_lines.h"

namespace tq::cpl::msn {
namespace {

// The first text is what a lone target's line says, with its own 18 m/s; the second leaves that
// speed out, so that it holds for a whole group.
const TargetNote kCapped{"flown at 12 m/s: its uavSpeed of 18 m/s is above --max-speed",
                         "flown at 12 m/s, their uavSpeed above --max-speed"};
// With the shared text empty, the first text also serves as the group's line, since it names
// nothing particular to one target.
const TargetNote kHint{"read a CSV file's coordinates with -oo X_POSSIBLE_NAMES=lon", ""};

struct Said {
    std::string id;
    TargetNote note;
};

TEST(RepeatedLines, SaidOnceWithTheCountAndTheFirstIdsInTheOrderOfTheirFirstTarget) {
    struct Case {
        const char* name;
        std::vector<Said> said;
        std::vector<std::string> lines;
    };
    // Differs from kCapped only in its 15 m/s, so a case that mixes the two shows that lines are
    // joined by their shared text.
    const TargetNote slower{"flown at 12 m/s: its uavSpeed of 15 m/s is above --max-speed",
                            kCapped.shared};
    // In the fourth case target 1 gives both speeds under one shared text, so three notes count as
    // 2 targets.
    const Case cases[] = {
        {"one_target_keeps_its_line",
         {{"7", kCapped}},
         {"target 7: flown at 12 m/s: its uavSpeed of 18 m/s is above --max-speed"}},
        {"the_shared_words_join_different_lines",
         {{"1", kCapped}, {"2", slower}, {"4", kCapped}, {"5", kCapped}},
         {"flown at 12 m/s, their uavSpeed above --max-speed: 4 targets (1, 2, 4, ...)"}},
        {"three_ids_need_no_ellipsis",
         {{"1", kHint}, {"2", kHint}, {"3", kHint}},
         {"read a CSV file's coordinates with -oo X_POSSIBLE_NAMES=lon: 3 targets (1, 2, 3)"}},
        {"a_target_counts_once_per_reason",
         {{"1", kCapped}, {"1", slower}, {"2", kCapped}},
         {"flown at 12 m/s, their uavSpeed above --max-speed: 2 targets (1, 2)"}},
        {"reasons_in_the_order_of_their_first_target",
         {{"3", kHint}, {"4", kCapped}, {"5", kHint}},
         {"read a CSV file's coordinates with -oo X_POSSIBLE_NAMES=lon: 2 targets (3, 5)",
          "target 4: flown at 12 m/s: its uavSpeed of 18 m/s is above --max-speed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepeatedLines repeated;
        // The label "target 7" opens a lone target's line; the bare id "7" is what a group lists
        // in its brackets.
        for (const Said& said : c.said) repeated.add("target " + said.id, said.id, said.note);
        EXPECT_EQ(repeated.lines(), c.lines);
    }
}

}  // namespace
}  // namespace tq::cpl::msn
