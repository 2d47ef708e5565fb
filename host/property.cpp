/*
 * Stores a value in a variant and converts it on reading. The integer, boolean and list getters
 * return what they can from the held type and pass the rest to getAsDouble, which parses strings
 * and rejects missing values and lists. Text output has its own switch. Failures leave as standard
 * exceptions, and reading never changes the held value.
 */
#include "host/property.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include <cpl_conv.h>

namespace tq::cpl::msn {
namespace {

// Being noreturn lets a switch case end in this call without a return or a fall-through into the
// next case.
[[noreturn]] void throwNoValue() { throw std::logic_error("property has no value"); }

[[noreturn]] void throwListToScalar() {
    throw std::invalid_argument("a list of doubles does not convert to a single value");
}

// The text quoted in a conversion error, cut short so that a huge value makes no huge message.
std::string quoted(const CPLString& text) {
    constexpr std::size_t kMaxQuoted = 64;
    const std::string shown =
        text.size() <= kMaxQuoted ? std::string(text) : text.substr(0, kMaxQuoted) + "...";
    return "'" + shown + "'";
}

// The whole string, blanks around it allowed, as a number in the C locale.
double parseNumber(const CPLString& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = CPLStrtod(begin, &end);
    // Nothing was consumed, as with an empty string. Trailing text is caught below: "12 abc" stops
    // after 12, the blank is skipped and the "a" is refused.
    if (end == begin) throw std::invalid_argument(quoted(text) + " is not a number");
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0') throw std::invalid_argument(quoted(text) + " is not a number");
    return value;
}

int toInt32(double value) {
    // The bounds are open because the cast truncates towards zero: 2147483647.9 still gives
    // 2147483647, while 2147483648.0 is refused. NaN and infinities must be stopped here, since
    // casting them to int is undefined.
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0)
        throw std::out_of_range(CPLSPrintf("%.15g does not fit a 32-bit integer", value));
    return static_cast<int>(value);
}

}  // namespace

Property& Property::operator=(int value) { value_ = value; return *this; }
Property& Property::operator=(double value) { value_ = value; return *this; }
Property& Property::operator=(bool value) { value_ = value; return *this; }
Property& Property::operator=(const CPLString& value) { value_ = value; return *this; }
// Converting to CPLString first selects the string alternative; a bare pointer could otherwise be
// stored as a bool.
Property& Property::operator=(const char* value) { value_ = CPLString(value); return *this; }
Property& Property::operator=(std::vector<double> value) { value_ = std::move(value); return *this; }

double Property::getAsDouble() const {
    switch (type()) {
        case Type::None: throwNoValue();
        case Type::Integer: return std::get<int>(value_);
        case Type::Double: return std::get<double>(value_);
        case Type::Boolean: return std::get<bool>(value_) ? 1.0 : 0.0;
        case Type::String: return parseNumber(std::get<CPLString>(value_));
        case Type::DoubleList: throwListToScalar();
    }
    // Reached only when the type matches no enumerator, as when a throwing assignment left the
    // variant valueless.
    throwNoValue();
}

int Property::getAsGInt32() const {
    switch (type()) {
        case Type::Integer: return std::get<int>(value_);
        case Type::Boolean: return std::get<bool>(value_) ? 1 : 0;
        // Strings take this path too, so "7.9" is parsed and then truncated to 7.
        default: return toInt32(getAsDouble());
    }
}

bool Property::getAsBoolean() const {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(value_);
        case Type::String: {
            const CPLString& text = std::get<CPLString>(value_);
            if (EQUAL(text.c_str(), "true")) return true;
            if (EQUAL(text.c_str(), "false")) return false;
            // Other text must be a number: "0.0" is false, "2" is true and "yes" throws.
            return parseNumber(text) != 0.0;
        }
        default: return getAsDouble() != 0.0;
    }
}

std::vector<double> Property::getAsDoubles() const {
    if (type() == Type::DoubleList) return std::get<std::vector<double>>(value_);
    return {getAsDouble()};
}

CPLString Property::getAsString() const {
    switch (type()) {
        case Type::None: throwNoValue();
        case Type::Integer: return CPLString().Printf("%d", std::get<int>(value_));
        case Type::Double: return CPLString().Printf("%.15g", std::get<double>(value_));
        case Type::Boolean: return std::get<bool>(value_) ? "true" : "false";
        case Type::String: return std::get<CPLString>(value_);
        case Type::DoubleList: {
            CPLString text = "[";
            for (double v : std::get<std::vector<double>>(value_)) {
                // A size of 1 means only the bracket is there, so the first element gets no comma
                // and an empty list gives "[]".
                if (text.size() > 1) text += ",";
                text += CPLString().Printf("%.15g", v);
            }
            return text + "]";
        }
    }
    throwNoValue();
}

}  // namespace tq::cpl::msn
