#pragma once

#include <map>
#include <variant>
#include <vector>

#include <cpl_string.h>

#include "host/export.h"

namespace tq::cpl::msn {

/// A typed value of a named entity property: none, integer, double, boolean, string or a list of
/// doubles. Assignment replaces both the value and the type.
///
/// Conversions done by the getters (every failure is a standard exception, so callers can tell):
/// - A property with no value throws std::logic_error from every getter.
/// - Integers, doubles and booleans convert to each other (a boolean is 0 or 1; a number is true
///   when it is not zero). A double converts to an integer only when it is finite and within the
///   32-bit range, truncated towards zero; otherwise std::out_of_range.
/// - A string converts to a number only when the whole string (surrounding blanks allowed) is a
///   number in the C locale, else std::invalid_argument; to a boolean also from "true"/"false".
/// - A list of doubles is read from a list, or from a single number as a one-element list.
///   A list does not convert to a single number (std::invalid_argument).
/// - getAsString writes any value; numbers with "%.15g", lists as "[a,b]".
class KESTRAVA_HOST_API Property {
public:
    /// The kinds of value a property can hold.
    enum class Type { None, Integer, Double, Boolean, String, DoubleList };

    Property() = default;
    Property(int value) : value_(value) {}
    Property(double value) : value_(value) {}
    Property(bool value) : value_(value) {}
    Property(const CPLString& value) : value_(value) {}
    Property(const char* value) : value_(CPLString(value)) {}
    Property(std::vector<double> value) : value_(std::move(value)) {}

    Property& operator=(int value);
    Property& operator=(double value);
    Property& operator=(bool value);
    Property& operator=(const CPLString& value);
    Property& operator=(const char* value);
    Property& operator=(std::vector<double> value);

    /// The kind of the value held.
    Type type() const { return static_cast<Type>(value_.index()); }
    /// True when the property holds no value.
    bool isNull() const { return type() == Type::None; }

    int getAsGInt32() const;
    double getAsDouble() const;
    bool getAsBoolean() const;
    std::vector<double> getAsDoubles() const;
    CPLString getAsString() const;

    /// Equal when type and value are equal (NaN never equals anything).
    bool operator==(const Property& other) const { return value_ == other.value_; }
    bool operator!=(const Property& other) const { return !(*this == other); }

private:
    std::variant<std::monostate, int, double, bool, CPLString, std::vector<double>> value_;
};

/// The properties of an entity, by exact (byte for byte) name.
using PropertyMap = std::map<CPLString, Property>;

}  // namespace tq::cpl::msn
