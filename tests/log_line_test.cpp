// Log lines: "<local time> [<severity>] -> <message>", always a debug-class message, error 0.
#include <ctime>
#include <cctype>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "planner/log_line.h"

namespace tq::cpl::msn {
namespace {

using testing::CapturedLine;
using testing::LogCapture;

/// The local time now, formatted independently of the code under test.
std::string localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

/// The shape of a log line's time: 'd' stands for a decimal digit.
const std::string kTimePattern = "dddd/dd/dd dd:dd:dd";

bool hasTimeShape(const std::string& time) {
    if (time.size() != kTimePattern.size()) return false;
    for (std::size_t i = 0; i < time.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(time[i])) != 0;
        if (kTimePattern[i] == 'd' ? !digit : time[i] != kTimePattern[i]) return false;
    }
    return true;
}

TEST(LogLine, WritesLocalTimeSeverityWordAndMessageAsDebugLine) {
    struct Case {
        CPLErr severity;
        const char* word;
    };
    const Case cases[] = {{CE_Warning, "Warning"}, {CE_Failure, "Failure"}, {CE_Fatal, "Fatal"}};
    for (const Case& c : cases) {
        LogCapture capture;
        const std::string before = localTimeNow();
        logLine(c.severity, "tower %s at %d m", "north", 120);
        const std::string after = localTimeNow();

        ASSERT_EQ(capture.entries().size(), 1u) << c.word;
        const CapturedLine& line = capture.entries().front();
        EXPECT_EQ(line.errorClass, CE_Debug) << c.word;
        EXPECT_EQ(line.errorNumber, CPLE_None) << c.word;
        const std::string time = line.text.substr(0, kTimePattern.size());
        EXPECT_TRUE(hasTimeShape(time)) << line.text;
        // The fixed-width time sorts as text, so it must lie between the two readings.
        EXPECT_LE(before, time) << line.text;
        EXPECT_LE(time, after) << line.text;
        EXPECT_EQ(line.text.substr(time.size()),
                  std::string(" [") + c.word + "] -> tower north at 120 m");
    }
}

TEST(LogLine, PercentSignsInArgumentsAreWrittenAsTheyAre) {
    LogCapture capture;
    logLine(CE_Warning, "Failed to getCustomParamWithDefault, %s", "100% of %s and %d");
    ASSERT_EQ(capture.entries().size(), 1u);
    const std::string& text = capture.entries().front().text;
    const std::string tail = " [Warning] -> Failed to getCustomParamWithDefault, 100% of %s and %d";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace tq::cpl::msn
