#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/entity.h"
#include "host/property.h"

namespace tq::cpl::msn {

// Reading optional entity properties: each reader gives nothing when the property is missing,
// has no value or does not convert to the type asked for.

/// The property `name` as a 32-bit integer (doubles truncated towards zero).
std::optional<int> integerProperty(const PropertyMap& properties, const char* name);
/// The property `name` as a double.
std::optional<double> doubleProperty(const PropertyMap& properties, const char* name);
/// The property `name` as a list of doubles (a single number gives a one-element list).
std::optional<std::vector<double>> doublesProperty(const PropertyMap& properties,
                                                   const char* name);
/// The property `name` as text (numbers and lists written as Property::getAsString does).
std::optional<std::string> stringProperty(const PropertyMap& properties, const char* name);

/// True when `point` is an action point (kind name "ENT_Actpoint") rather than a plain waypoint.
bool isActionPoint(const Waypoint& point);

}  // namespace tq::cpl::msn
