// Target parameter readers: numbers with defaults and positions with a recognisable fallback.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "route/params.h"

namespace tq::cpl::msn {
namespace {

using testing::LogCapture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kQuietNaNBits = 0x7ff8000000000000u;

/// True when `line` is a log line of `severity` whose message is exactly `message`.
bool isLogLine(const std::string& line, const std::string& severity, const std::string& message) {
    const std::string tail = " [" + severity + "] -> " + message;
    const std::size_t timeLength = std::strlen("YYYY/MM/DD hh:mm:ss");
    return line.size() == timeLength + tail.size() &&
           line.compare(timeLength, tail.size(), tail) == 0;
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// The text that the property's own getter throws with.
template <typename Getter>
std::string conversionError(Getter getter) {
    try {
        getter();
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the conversion was expected to throw";
    return {};
}

TEST(NumberReader, ReturnsAPresentValueAsItIsAndTheDefaultOnlyForAnExactlyMissingName) {
    struct Case {
        const char* what;
        const char* storedName;
        Property stored;
        const char* readName;
        bool integerForm;
        double defaultValue;
        double expected;
    };
    const Case cases[] = {
        {"missing name", "transTime", Property(2.5), "stareTime", false, 3.0, 3.0},
        {"present double", "stareTime", Property(4.25), "stareTime", false, 3.0, 4.25},
        {"present integer", "imagingPixel", Property(30), "imagingPixel", true, 24, 30},
        {"present zero is kept", "imagingPixel", Property(0), "imagingPixel", true, 24, 0},
        {"zero double is kept", "uavSpeed", Property(0.0), "uavSpeed", false, 18.0, 0.0},
        {"negative is kept", "eulerMax", Property(-10.0), "eulerMax", false, 50.0, -10.0},
        {"numeric string", "uavSpeed", Property("21.5"), "uavSpeed", false, 18.0, 21.5},
        {"case of one letter", "stareTime", Property(4.25), "staretime", false, 3.0, 3.0},
        {"trailing blank in the query", "stareTime", Property(4.25), "stareTime ", false, 3.0, 3.0},
        {"trailing blank in the map", "stareTime ", Property(4.25), "stareTime", false, 3.0, 3.0},
        {"integer form, case", "imagingPixel", Property(30), "ImagingPixel", true, 24, 24},
    };
    for (const Case& c : cases) {
        const PropertyMap params{{c.storedName, c.stored}};
        LogCapture capture;
        const double value =
            c.integerForm ? getCustomParamWithDefault(params, c.readName,
                                                      static_cast<int>(c.defaultValue))
                          : getCustomParamWithDefault(params, c.readName, c.defaultValue);
        EXPECT_EQ(value, c.expected) << c.what;
        EXPECT_TRUE(capture.lines().empty()) << c.what << ": " << capture.lines().front();
    }
}

TEST(NumberReader, PresentNaNIsNotReplacedByTheDefault) {
    const PropertyMap params{{"uavSpeed", Property(kNaN)}};
    EXPECT_TRUE(std::isnan(getCustomParamWithDefault(params, "uavSpeed", 18.0)));
}

TEST(NumberReader, FailingConversionGivesTheDefaultAndOneWarningWithTheErrorText) {
    struct Case {
        const char* what;
        Property stored;
        bool integerForm;
        double defaultValue;
    };
    const Case cases[] = {
        {"word as double", Property("fast"), false, 18.0},
        {"list as double", Property(std::vector<double>{1.0, 2.0}), false, 50.0},
        {"no value as double", Property(), false, 3.0},
        {"too large for an integer", Property(1e10), true, 24},
        {"word as integer", Property("many"), true, 24},
    };
    for (const Case& c : cases) {
        const PropertyMap params{{"setting", c.stored}};
        const std::string error =
            c.integerForm ? conversionError([&] { return c.stored.getAsGInt32(); })
                          : conversionError([&] { return c.stored.getAsDouble(); });
        LogCapture capture;
        const double value =
            c.integerForm
                ? getCustomParamWithDefault(params, "setting", static_cast<int>(c.defaultValue))
                : getCustomParamWithDefault(params, "setting", c.defaultValue);
        EXPECT_EQ(value, c.defaultValue) << c.what;
        ASSERT_EQ(capture.lines().size(), 1u) << c.what;
        EXPECT_TRUE(isLogLine(capture.lines().front(), "Warning",
                              "Failed to getCustomParamWithDefault, " + error))
            << c.what << ": " << capture.lines().front();
    }
}

void expectCoordinate(const Coordinate& actual, const std::vector<double>& expected,
                      const std::string& what) {
    const double fields[] = {actual.longitude, actual.latitude, actual.altitude, actual.measure};
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_EQ(bitsOf(fields[i]), kQuietNaNBits) << what << ", field " << i;
        } else {
            EXPECT_EQ(fields[i], expected[i]) << what << ", field " << i;
        }
    }
}

TEST(PositionReader, TakesUpToFourElementsAndFillsMissingOnesWithNaN) {
    struct Case {
        const char* what;
        std::vector<double> stored;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"two", {12, 34}, {12, 34, kNaN, kNaN}},
        {"three", {12, 34, 15}, {12, 34, 15, kNaN}},
        {"four", {12, 34, 15, 7}, {12, 34, 15, 7}},
        {"five", {12, 34, 15, 7, 9}, {12, 34, 15, 7}},
    };
    for (const Case& c : cases) {
        const PropertyMap params{{"ironTowerLocation", Property(c.stored)}};
        LogCapture capture;
        expectCoordinate(getCoordinateParam(params, "ironTowerLocation"), c.expected, c.what);
        EXPECT_TRUE(capture.lines().empty()) << c.what;
    }
}

TEST(PositionReader, MissingOrShortPositionGivesTheFallbackAndOneFailureLine) {
    struct Case {
        const char* what;
        PropertyMap params;
        const char* message;
    };
    const char* const tooShort = "property named ironTowerLocation must be a double list that "
                                 "size >= 2, but it is %d now";
    const std::string one = CPLString().Printf(tooShort, 1);
    const std::string none = CPLString().Printf(tooShort, 0);
    const Case cases[] = {
        {"missing", {{"towerLocation", Property(std::vector<double>{12, 34})}},
         "Can not find property named ironTowerLocation"},
        {"case differs", {{"IronTowerLocation", Property(std::vector<double>{12, 34})}},
         "Can not find property named ironTowerLocation"},
        {"one element", {{"ironTowerLocation", Property(std::vector<double>{12})}}, one.c_str()},
        {"single number", {{"ironTowerLocation", Property(12.0)}}, one.c_str()},
        {"empty list", {{"ironTowerLocation", Property(std::vector<double>{})}}, none.c_str()},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        expectCoordinate(getCoordinateParam(c.params, "ironTowerLocation"), {kNaN, kNaN, 0, 0},
                         c.what);
        ASSERT_EQ(capture.lines().size(), 1u) << c.what;
        EXPECT_TRUE(isLogLine(capture.lines().front(), "Failure", c.message))
            << c.what << ": " << capture.lines().front();
    }
}

TEST(PositionReader, ConversionFailureReachesTheCallerWithoutALine) {
    const PropertyMap params{{"ironTowerLocation", Property()}};
    LogCapture capture;
    EXPECT_THROW(getCoordinateParam(params, "ironTowerLocation"), std::logic_error);
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tq::cpl::msn
