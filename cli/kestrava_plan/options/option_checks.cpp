#include "cli/kestrava_plan/options/option_checks.h"

#include <cmath>
#include <limits>

namespace tq::cpl::msn {
namespace {

// The altitudes a --home position may have, in metres.
constexpr double kLowestHome = -500.0;
constexpr double kHighestHome = 9000.0;

// Accepts a finite number within a range: at least `least` (above it when `leastExcluded`) and
// below `below`; `what` ("a number of metres", ...) and `range` (how the range reads) name it in
// the message.
CLI::Validator finiteNumber(double least, bool leastExcluded, double below, std::string what,
                            std::string range) {
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            std::size_t used = 0;
            double value = 0.0;
            try {
                value = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            const bool inRange = std::isfinite(value) && value < below &&
                                 (leastExcluded ? value > least : value >= least);
            if (used == 0 || used != text.size() || !inRange)
                return "must be " + what + ", " + range + ", not '" + text + "'";
            return {};
        },
        "");
}

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// LON,LAT[,ALT] read as WGS84 degrees and metres: its numbers, or why it cannot be a home.
struct HomeReading {
    std::vector<double> values;
    std::string problem;  ///< "" when the text is a home position
};

HomeReading readHome(const std::string& text) {
    const std::string usage = "must be LON,LAT or LON,LAT,ALT in degrees and metres, not '" +
                              text + "'";
    HomeReading reading;
    std::vector<double>& values = reading.values;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? comma : comma - at);
        std::size_t used = 0;
        try {
            values.push_back(std::stod(part, &used));
        } catch (const std::exception&) {
            return {{}, usage};
        }
        if (used != part.size() || !std::isfinite(values.back())) return {{}, usage};
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (values.size() < 2 || values.size() > 3) return {{}, usage};
    if (std::abs(values[0]) > 180.0 || std::abs(values[1]) > 90.0)
        return {{}, "must have a longitude within [-180, 180] and a latitude within [-90, 90], "
                    "not '" + text + "'"};
    // Below the deepest land and above any airfield: a typing error, which a mission must not
    // carry to an aircraft.
    if (values.size() == 3 && (values[2] < kLowestHome || values[2] > kHighestHome))
        return {{}, "must have an altitude within [" + std::to_string(int(kLowestHome)) + ", " +
                        std::to_string(int(kHighestHome)) + "] metres, not '" + text + "'"};
    return reading;
}

}  // namespace

CLI::Validator metres() {
    return finiteNumber(0.0, false, kNoBound, "a finite number of metres", "at least 0");
}
CLI::Validator speed() {
    return finiteNumber(0.0, true, kNoBound, "a finite speed in m/s", "above 0");
}
CLI::Validator seconds() {
    return finiteNumber(0.0, true, kNoBound, "a finite number of seconds", "above 0");
}
CLI::Validator fraction() {
    return finiteNumber(0.0, false, 1.0, "a fraction", "at least 0 and below 1");
}

// Accepts a whole number of at least `least`; `what` names what it counts.
CLI::Validator wholeNumber(unsigned long long least, const std::string& what) {
    return CLI::Validator(
        [least, what](const std::string& text) -> std::string {
            std::size_t used = 0;
            unsigned long long value = 0;
            try {
                value = text.empty() || text[0] == '-' ? 0 : std::stoull(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size() || value < least ||
                value > std::numeric_limits<unsigned>::max())
                return "must be a whole number of " + what + ", at least " +
                       std::to_string(least) + ", not '" + text + "'";
            return {};
        },
        "");
}


CLI::Validator oneOf(std::vector<std::string> values) {
    std::string list;
    for (std::size_t i = 0; i < values.size(); ++i)
        list += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
    return CLI::Validator(
        [values, list](const std::string& text) -> std::string {
            for (const std::string& value : values)
                if (text == value) return {};
            return "must be " + list + ", not '" + text + "'";
        },
        "");
}

// Accepts NAME=VALUE with a non-empty name.
std::string checkNameValue(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return "must be NAME=VALUE, not '" + text + "'";
    return {};
}

// Accepts PROPERTY=FIELD with both names non-empty.
std::string checkFieldMap(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return "must be PROPERTY=FIELD, not '" + text + "'";
    return {};
}

std::string checkHome(const std::string& text) { return readHome(text).problem; }

std::vector<double> homeValues(const std::string& text) { return readHome(text).values; }

}  // namespace tq::cpl::msn
