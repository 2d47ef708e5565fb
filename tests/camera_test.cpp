// The camera model and the derived imaging and flight parameters of a tower search.
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "planner/kestrava_planner.h"
#include "route/camera.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHalfPi = 1.5707963267948966;

/// Reaches the protected derivation.
struct ParamsPlanner : KestravaPlanner {
    using KestravaPlanner::initParams;
};

std::string withSignificantDigits(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

TEST(CameraModel, ConstantsHaveTheirPublishedValues) {
    EXPECT_EQ(withSignificantDigits(kSensorWidth, 16), "5.342621590896225");
    EXPECT_EQ(withSignificantDigits(kSensorHeight, 16), "3.005224644879126");
    EXPECT_EQ(withSignificantDigits(kPixelPitch, 16), "0.002782615411925117");
}

TEST(CameraModel, RequiredPixelCountScalesTheReferenceImageWithoutOverflow) {
    struct Case {
        int imagingPixel;
        double expected;  // the smaller of imagingPixel × 1080 / 640 and × 1920 / 640
    };
    const Case cases[] = {
        {24, 40.5},
        {100, 168.75},
        {0, 0.0},
        {-24, -72.0},                   // the 1920 form is the smaller one
        {2'100'000, 3'543'750.0},       // × 1080 is beyond 32 bits
        {INT_MAX, 3'623'878'654.3125},  // 2147483647 × 1.6875
        {INT_MIN, -6'442'450'944.0},    // −2147483648 × 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requiredPixelCount(c.imagingPixel), c.expected) << c.imagingPixel;
    }
}

/// Half a unit in the last digit of a figure given with `decimals` decimals.
double halfUnit(int decimals) {
    return 0.5 * std::pow(10.0, -decimals);
}

void expectFigure(double actual, std::optional<double> expected, int decimals,
                  const std::string& what) {
    if (!expected) return;
    if (std::isnan(*expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
    } else {
        EXPECT_NEAR(actual, *expected, halfUnit(decimals)) << what;
    }
}

TEST(InitParams, DerivedValuesMatchTheWorkedFigures) {
    struct Case {
        const char* what;
        double height;
        std::vector<std::pair<const char*, Property>> settings;
        std::optional<double> flightPathGap, starePointGap, stareLength, initTheta;
        double stareTime, transTime;
        // The focal-length search: steps made, the last focal length and its object size.
        std::optional<int> steps;
        std::optional<double> objectSize;
    };
    const std::optional<double> none;
    // H = 100 with defaults: atan2(tan(40°) × 100 + 18 × 3, 100); tan of it × 100 is
    // 83.9100 + 54. A settings row: atan2(tan(45°) × 100 + 10 × 4, 100) = atan2(140, 100).
    const Case cases[] = {
        {"H 100", 100, {}, 59.5231, 90.0, 137.9100, 0.9434155, 3, 2, 15, 1.9046},
        {"H 50", 50, {}, 47.2765, 90.0, 95.9550, none, 3, 2, 8, none},
        {"H 3000, no step passes", 3000, {}, 145.4946, 90.0, 2571.2989, none, 3, 2, 250, none},
        {"imagingPixel 100", 100, {{"imagingPixel", Property(100)}}, 18.4715, 90.0, 137.9100,
         0.9434155, 3, 2, 76, none},
        {"imagingPixel 0", 100, {{"imagingPixel", Property(0)}}, 124.8938, 90.0, 137.9100,
         0.9434155, 3, 2, 1, 0.0},
        {"imagingPixel negative", 100, {{"imagingPixel", Property(-24)}}, 124.8938, 90.0,
         137.9100, 0.9434155, 3, 2, 1, none},
        {"imagingPixel beyond 32-bit products", 100, {{"imagingPixel", Property(2'100'000)}},
         none, 90.0, 137.9100, 0.9434155, 3, 2, 250, none},
        {"height 0", 0, {}, 0.0, 90.0, 0.0, kHalfPi, 3, 2, 1, 0.0},
        {"height NaN", kNaN, {}, kNaN, 90.0, kNaN, kNaN, 3, 2, 250, kNaN},
        {"settings read",
         100,
         {{"stareTime", Property(4.0)},
          {"transTime", Property(1.0)},
          {"uavSpeed", Property(10.0)},
          {"eulerMax", Property(45.0)}},
         none, 50.0, 140.0, 0.9505468408120751, 4, 1, none, none},
    };
    const char* const keys[] = {"flightPathGap", "starePointGap", "stareLength",
                                "initTheta",     "stareTime",     "transTime"};
    for (const Case& c : cases) {
        Target target;
        target.relativeHeight() = c.height;
        for (const auto& [name, value] : c.settings) target.properties()[name] = value;

        const auto result = ParamsPlanner().initParams(target);
        ASSERT_EQ(result.size(), 6u) << c.what;
        for (const char* key : keys) ASSERT_EQ(result.count(key), 1u) << c.what << ": " << key;
        expectFigure(result.at("flightPathGap"), c.flightPathGap, 4, c.what);
        expectFigure(result.at("starePointGap"), c.starePointGap, 12, c.what);
        expectFigure(result.at("stareLength"), c.stareLength, 4, c.what);
        expectFigure(result.at("initTheta"), c.initTheta, 7, c.what);
        EXPECT_EQ(result.at("stareTime"), c.stareTime) << c.what;
        EXPECT_EQ(result.at("transTime"), c.transTime) << c.what;

        if (!c.steps) continue;
        int imagingPixel = 24;
        for (const auto& [name, value] : c.settings) {
            if (std::string(name) == "imagingPixel") imagingPixel = value.getAsGInt32();
        }
        const FocalLengthChoice choice = chooseFocalLength(
            result.at("initTheta"), c.height, requiredPixelCount(imagingPixel));
        EXPECT_EQ(choice.steps, *c.steps) << c.what;
        EXPECT_NEAR(choice.focalLength, 4.3 + 0.5 * *c.steps, 1e-9) << c.what;
        expectFigure(choice.objectSize, c.objectSize, 4, c.what);
        if (choice.steps == 250) {
            EXPECT_FALSE(choice.objectSize < 2.0) << c.what;
        } else {
            EXPECT_LT(choice.objectSize, 2.0) << c.what;
        }
    }
}

TEST(InitParams, MissingHeightReachesTheCaller) {
    Target target;
    EXPECT_THROW(ParamsPlanner().initParams(target), std::out_of_range);
}

}  // namespace
}  // namespace tq::cpl::msn
