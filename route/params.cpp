#include "route/params.h"

#include <cstddef>
#include <exception>
#include <limits>
#include <vector>

#include "planner/log_line.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
T convertProperty(const Property& value);

template <>
int convertProperty<int>(const Property& value) {
    return value.getAsGInt32();
}

template <>
double convertProperty<double>(const Property& value) {
    return value.getAsDouble();
}

/// What a position reader returns when it cannot read a position; callers recognise it by its
/// NaN longitude and latitude.
Coordinate fallbackCoordinate() {
    return Coordinate{kNaN, kNaN, 0.0, 0.0};
}

/// The element at `index`, or NaN past the end of the list.
double elementOrNaN(const std::vector<double>& values, std::size_t index) {
    return index < values.size() ? values[index] : kNaN;
}

}  // namespace

template <typename T>
T getCustomParamWithDefault(const PropertyMap& params, const std::string& name, T defaultValue) {
    try {
        const CPLString key(name);
        if (params.find(key) == params.end()) return defaultValue;
        return convertProperty<T>(params.at(key));
    } catch (const std::exception& e) {
        logLine(CE_Warning, "Failed to getCustomParamWithDefault, %s", e.what());
        return defaultValue;
    }
}

template int getCustomParamWithDefault<int>(const PropertyMap&, const std::string&, int);
template double getCustomParamWithDefault<double>(const PropertyMap&, const std::string&, double);

Coordinate getCoordinateParam(const PropertyMap& params, const std::string& name) {
    const CPLString key(name);
    if (params.find(key) == params.end()) {
        logLine(CE_Failure, "Can not find property named %s", name.c_str());
        return fallbackCoordinate();
    }
    const std::vector<double> values = params.at(key).getAsDoubles();
    if (values.size() < 2) {
        logLine(CE_Failure,
                "property named %s must be a double list that size >= 2, but it is %d now",
                name.c_str(), static_cast<int>(values.size()));
        return fallbackCoordinate();
    }
    return Coordinate{values[0], values[1], elementOrNaN(values, 2), elementOrNaN(values, 3)};
}

}  // namespace tq::cpl::msn
