#include "cli/kestrava_plan/route_properties.h"

#include <exception>

namespace tq::cpl::msn {
namespace {

// The value `get` reads from the property `name`, or nothing when it is missing, has no value
// or `get` throws (the getters throw when a value does not convert).
template <typename T, typename Get>
std::optional<T> propertyValue(const PropertyMap& properties, const char* name, Get get) {
    const auto found = properties.find(name);
    if (found == properties.end() || found->second.isNull()) return std::nullopt;
    try {
        return get(found->second);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<int> integerProperty(const PropertyMap& properties, const char* name) {
    return propertyValue<int>(properties, name, [](const Property& p) { return p.getAsGInt32(); });
}

std::optional<double> doubleProperty(const PropertyMap& properties, const char* name) {
    return propertyValue<double>(properties, name,
                                 [](const Property& p) { return p.getAsDouble(); });
}

std::optional<std::vector<double>> doublesProperty(const PropertyMap& properties,
                                                   const char* name) {
    return propertyValue<std::vector<double>>(properties, name,
                                              [](const Property& p) { return p.getAsDoubles(); });
}

std::optional<std::string> stringProperty(const PropertyMap& properties, const char* name) {
    return propertyValue<std::string>(
        properties, name, [](const Property& p) { return std::string(p.getAsString()); });
}

bool isActionPoint(const Waypoint& point) { return point.entityType() == "ENT_Actpoint"; }

}  // namespace tq::cpl::msn
