// Typed property values: what each getter returns or throws for each kind of value.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "host/property.h"

namespace tq::cpl::msn {
namespace {

// Pins down how a Property converts on reading: numbers, booleans and numeric strings convert,
// while text that does not parse, values out of range and missing values each raise a different
// exception. The integer getter is checked by a table that reduces every call to an Outcome; the
// other getters are checked directly. The last test checks that assignment replaces the type along
// with the value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Outcome { Value, InvalidArgument, OutOfRange, LogicError };

template <typename Getter>
Outcome outcomeOf(Getter getter) {
    // The order of the handlers matters: invalid_argument and out_of_range both derive from
    // logic_error, so catching logic_error first would hide them. An exception outside these three
    // leaves the function and fails the test.
    try {
        getter();
        return Outcome::Value;
    } catch (const std::invalid_argument&) {
        return Outcome::InvalidArgument;
    } catch (const std::out_of_range&) {
        return Outcome::OutOfRange;
    } catch (const std::logic_error&) {
        return Outcome::LogicError;
    }
}

TEST(PropertyConversion, IntegerGetter) {
    struct Case {
        const char* name;
        Property value;
        Outcome outcome;
        int expected;
    };
    // Where the outcome is not Value, the expected 0 is a filler that is not compared. Doubles
    // truncate toward zero, so -3.9 gives -3, and 2147483647.0 is the largest that fits; one more
    // is out of range.
    const Case cases[] = {
        {"integer", Property(42), Outcome::Value, 42},
        {"double truncates", Property(-3.9), Outcome::Value, -3},
        {"largest int32", Property(2147483647.0), Outcome::Value, 2147483647},
        {"beyond int32", Property(2147483648.0), Outcome::OutOfRange, 0},
        {"below int32", Property(-2147483649.0), Outcome::OutOfRange, 0},
        {"NaN", Property(kNaN), Outcome::OutOfRange, 0},
        {"infinity", Property(kInf), Outcome::OutOfRange, 0},
        {"boolean", Property(true), Outcome::Value, 1},
        {"numeric string", Property(" 17 "), Outcome::Value, 17},
        {"partly numeric string", Property("17abc"), Outcome::InvalidArgument, 0},
        {"empty string", Property(""), Outcome::InvalidArgument, 0},
        {"list", Property(std::vector<double>{1.0}), Outcome::InvalidArgument, 0},
        {"no value", Property(), Outcome::LogicError, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcomeOf([&] { return c.value.getAsGInt32(); }), c.outcome) << c.name;
        if (c.outcome == Outcome::Value) {
            EXPECT_EQ(c.value.getAsGInt32(), c.expected) << c.name;
        }
    }
}

TEST(PropertyConversion, DoubleBooleanAndListGetters) {
    EXPECT_EQ(Property(7).getAsDouble(), 7.0);
    EXPECT_EQ(Property("1e-20").getAsDouble(), 1e-20);
    // NaN passes through the double getter although the integer getter rejects it. It needs isnan
    // because NaN equals nothing, itself included.
    EXPECT_TRUE(std::isnan(Property(kNaN).getAsDouble()));
    EXPECT_THROW(Property("twelve").getAsDouble(), std::invalid_argument);
    EXPECT_THROW(Property().getAsDouble(), std::logic_error);

    EXPECT_TRUE(Property("TRUE").getAsBoolean());
    EXPECT_FALSE(Property("false").getAsBoolean());
    EXPECT_TRUE(Property(2).getAsBoolean());
    EXPECT_FALSE(Property(0.0).getAsBoolean());
    EXPECT_THROW(Property("maybe").getAsBoolean(), std::invalid_argument);

    EXPECT_EQ(Property(std::vector<double>{12, 34, 15}).getAsDoubles(),
              (std::vector<double>{12, 34, 15}));
    // A single number reads as a list of one element, and an integer is widened to double.
    EXPECT_EQ(Property(2.5).getAsDoubles(), std::vector<double>{2.5});
    EXPECT_EQ(Property(3).getAsDoubles(), std::vector<double>{3.0});
    EXPECT_THROW(Property().getAsDoubles(), std::logic_error);
}

TEST(PropertyAssignment, ReplacesValueAndType) {
    Property p(std::vector<double>{1, 2});
    p = 5;
    EXPECT_EQ(p.type(), Property::Type::Integer);
    p = 0.25;
    EXPECT_EQ(p.type(), Property::Type::Double);
    EXPECT_EQ(p.getAsDouble(), 0.25);
    // A pointer converts to bool by a built-in conversion, which overload resolution prefers to a
    // user-defined one to a string class.
    p = "text";  // a string literal is a string, not a boolean
    EXPECT_EQ(p.type(), Property::Type::String);
    EXPECT_EQ(p.getAsString(), "text");
    p = CPLString("{\"k\":1}");
    EXPECT_EQ(p.getAsString(), "{\"k\":1}");
    p = std::vector<double>{0.1, 2};
    // A list reads as bracketed text with short numbers: 0.1 stays 0.1 and 2 has no decimal point.
    EXPECT_EQ(p.getAsString(), "[0.1,2]");
}

}  // namespace
}  // namespace tq::cpl::msn
