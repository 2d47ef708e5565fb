// Parallel copies of a track: count, order and displacement of every point.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {
namespace {

struct OffsetPlanner : KestravaPlanner {
    using KestravaPlanner::moveCopy;
};

const Coordinate kA{7.0, 46.0, 120.0, 5.0};
const Coordinate kB{7.001, 46.0005, 130.0, 6.0};
const Coordinate kC{7.002, 46.0015, 140.0, 7.0};

// Distance and azimuth from `from` to `to`, solved independently of the planner.
void expectDisplaced(const Coordinate& from, const Coordinate& to, double distance,
                     double bearing, const std::string& where) {
    double s12 = 0, azi1 = 0, azi2 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, s12, azi1, azi2);
    EXPECT_NEAR(s12, std::abs(distance), 1e-6) << where;
    if (distance != 0.0) {
        const double expected = distance > 0 ? bearing : bearing - 180.0;
        EXPECT_NEAR(std::remainder(azi1 - expected, 360.0), 0.0, 1e-7) << where;
    }
    EXPECT_EQ(to.altitude, from.altitude) << where;
    EXPECT_EQ(to.measure, from.measure) << where;
}

TEST(MoveCopy, EmptyTrackOrZeroCountGivesOneEmptyTrack) {
    OffsetPlanner planner;
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        const Tracks fromEmpty = planner.moveCopy({}, 90.0, 10.0, count, true);
        ASSERT_EQ(fromEmpty.size(), 1u);
        EXPECT_TRUE(fromEmpty[0].empty());
    }
    const Tracks none = planner.moveCopy({kA, kB}, 90.0, 10.0, 0, false);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].empty());
}

TEST(MoveCopy, CopiesRunInSerpentineOrderOnlyWhenAlternating) {
    struct Case {
        bool alternate;
        // Index into the base track of each point of copy k, per copy.
        std::vector<std::vector<int>> order;
    };
    const Case cases[] = {
        {true, {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}}},
        {false, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}}},
    };
    const std::vector<Coordinate> base{kA, kB, kC};
    const double spacing = 37.5, bearing = 123.0;
    OffsetPlanner planner;
    for (const Case& c : cases) {
        const Tracks tracks = planner.moveCopy(base, bearing, spacing, 3, c.alternate);
        ASSERT_EQ(tracks.size(), 4u);
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            ASSERT_EQ(tracks[k].size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                const std::string where = "alternate " + std::to_string(c.alternate) + " copy " +
                                          std::to_string(k) + " point " + std::to_string(i);
                expectDisplaced(base[c.order[k][i]], tracks[k][i], k * spacing, bearing, where);
            }
        }
    }
}

TEST(MoveCopy, SinglePointAndNegativeSpacing) {
    OffsetPlanner planner;
    const Tracks single = planner.moveCopy({kA}, 10.0, 25.0, 3, true);
    ASSERT_EQ(single.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(single[k].size(), 1u);
        expectDisplaced(kA, single[k][0], k * 25.0, 10.0, "copy " + std::to_string(k));
    }
    const Tracks opposite = planner.moveCopy({kA, kB}, 10.0, -25.0, 1, false);
    ASSERT_EQ(opposite.size(), 2u);
    expectDisplaced(kA, opposite[1][0], -25.0, 10.0, "negative spacing");
}

// Every copied point is exactly, to the last bit, the point that a direct geodesic problem
// from its base point gives, wherever on Earth and however far the copies go.
TEST(MoveCopy, CopiedPointsAreTheDirectProblemsBitForBit) {
    struct Case {
        const char* name;
        std::vector<Coordinate> track;
        double bearing;
        double spacing;
    };
    const Case cases[] = {
        {"mid-latitudes", {kA, kB, kC}, 123.0, 59.5},
        {"across the antimeridian", {{179.9995, -12.0, 0.0, 1.0}, {-179.9999, -12.001, 5.0, 2.0}},
         90.0, 40.0},
        {"next to the north pole", {{30.0, 89.9999, 10.0, 0.0}, {-150.0, 89.99995, 10.0, 0.0}},
         -45.0, 25.0},
        {"at the south pole", {{0.0, -90.0, 1.0, 0.0}}, 0.0, 1000.0},
        {"a bearing past a full turn", {kA, kB}, 450.0, 3.0},
        {"negative spacing, thousands of kilometres", {kB, kC}, -30.0, -2.5e6},
        {"an altitude of minus zero", {{7.0, 46.0, -0.0, 0.0}}, 200.0, 10.0},
    };
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    OffsetPlanner planner;
    for (const Case& c : cases) {
        const Tracks tracks = planner.moveCopy(c.track, c.bearing, c.spacing, 5, true);
        ASSERT_EQ(tracks.size(), 6u) << c.name;
        for (std::size_t k = 1; k < tracks.size(); ++k) {
            ASSERT_EQ(tracks[k].size(), c.track.size()) << c.name;
            for (std::size_t i = 0; i < c.track.size(); ++i) {
                const Coordinate& from = c.track[k % 2 == 1 ? c.track.size() - 1 - i : i];
                double latitude = 0.0, longitude = 0.0;
                earth.Direct(from.latitude, from.longitude, c.bearing,
                             static_cast<double>(k) * c.spacing, latitude, longitude);
                const Coordinate& to = tracks[k][i];
                const std::string where = std::string(c.name) + ", copy " + std::to_string(k) +
                                          ", point " + std::to_string(i);
                EXPECT_EQ(std::memcmp(&to.latitude, &latitude, sizeof latitude), 0) << where;
                EXPECT_EQ(std::memcmp(&to.longitude, &longitude, sizeof longitude), 0) << where;
                // A moved point's altitude is its base point's plus no change (so -0 gives +0).
                const double altitude = from.altitude + 0.0;
                EXPECT_EQ(std::memcmp(&to.altitude, &altitude, sizeof altitude), 0) << where;
                EXPECT_EQ(to.measure, from.measure) << where;
            }
        }
    }
}

TEST(MoveCopy, CountWhoseSuccessorWrapsIsALengthError) {
    OffsetPlanner planner;
    EXPECT_THROW(planner.moveCopy({kA, kB}, 0.0, 1.0, std::numeric_limits<std::size_t>::max(),
                                  true),
                 std::length_error);
}

}  // namespace
}  // namespace tq::cpl::msn
