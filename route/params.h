#pragma once

#include <string>

#include "host/coordinate.h"
#include "host/property.h"

namespace tq::cpl::msn {

/// The number held by the property `name` of `params`, or `defaultValue` when there is none.
/// T is int (read with Property::getAsGInt32) or double (read with Property::getAsDouble).
/// Names match byte for byte: no case folding, no trimming. A present value is returned as
/// converted, never replaced by the default. A conversion that throws a standard exception gives
/// the default and one "Warning" log line with the exception's text; a missing name is silent.
template <typename T>
T getCustomParamWithDefault(const PropertyMap& params, const std::string& name, T defaultValue);

extern template int getCustomParamWithDefault<int>(const PropertyMap&, const std::string&, int);
extern template double getCustomParamWithDefault<double>(const PropertyMap&, const std::string&,
                                                         double);

/// The position held by the property `name` of `params` as a list of doubles: longitude,
/// latitude, then altitude and fourth value where the list has them (NaN where it does not);
/// elements beyond the fourth are ignored. When the property is missing or holds fewer than two
/// doubles, writes a "Failure" log line and returns (NaN, NaN, 0, 0). A conversion that throws
/// is not caught.
Coordinate getCoordinateParam(const PropertyMap& params, const std::string& name);

}  // namespace tq::cpl::msn
