#include "cli/kestrava_plan/checks/target_checks.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <set>
#include <vector>

#include <cpl_string.h>
#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {
namespace {

// What is wrong with a property's value under the run's limits, or nothing.
using Rule = std::function<std::optional<std::string>(const Property&, const CheckLimits&)>;

// Longest text of a value that a message quotes.
constexpr std::size_t kShownCharacters = 40;

// The value as a message shows it: text in quotes, anything longer than a few words cut short
// (at a character boundary).
std::string shown(const Property& value) {
    std::string text = value.getAsString();
    if (text.size() > kShownCharacters) {
        std::size_t cut = kShownCharacters;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    return value.type() == Property::Type::String ? "\"" + text + "\"" : text;
}

// The value as a number; fails for text that is not a number and for lists.
std::optional<double> numberOf(const Property& value) {
    if (value.type() == Property::Type::DoubleList || value.isNull()) return std::nullopt;
    try {
        return value.getAsDouble();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A number that `valid` accepts under the limits; `expectation` says what it must be.
Rule number(std::function<bool(double, const CheckLimits&)> valid,
            std::function<std::string(const CheckLimits&)> expectation) {
    return [valid = std::move(valid), expectation = std::move(expectation)](
               const Property& value, const CheckLimits& limits) -> std::optional<std::string> {
        const std::optional<double> number = numberOf(value);
        if (!number) return shown(value) + " is not a number";
        if (!valid(*number, limits)) return shown(value) + " must be " + expectation(limits);
        return std::nullopt;
    };
}

// A number that `valid` accepts whatever the limits.
Rule number(bool (*valid)(double), const char* expectation) {
    return number([valid](double x, const CheckLimits&) { return valid(x); },
                  [expectation](const CheckLimits&) { return std::string(expectation); });
}

// The Earth's relief on land, in metres: the shore of the Dead Sea to above the highest summit.
constexpr double kLowestGround = -450.0;
constexpr double kHighestGround = 8900.0;
// The slowest "uavSpeed" that a route is flown at, in m/s; slower is a typing error (a speed
// of 1e-300 would take longer than the age of the universe).
constexpr double kSlowestSpeed = 0.5;

bool flightHeight(double x, const CheckLimits& limits) {
    return x >= kLowestFlightHeight && x <= limits.maxHeight;
}
std::string flightHeightRange(const CheckLimits& limits) {
    return CPLString().Printf("within [%g, %g] (metres above the datum; --max-height %g)",
                              kLowestFlightHeight, limits.maxHeight, limits.maxHeight);
}
bool groundElevation(double x) { return x >= kLowestGround && x <= kHighestGround; }
bool flyingSpeed(double x) { return std::isfinite(x) && x >= kSlowestSpeed; }
bool notNegative(double x) { return std::isfinite(x) && x >= 0.0; }
bool angle(double x) { return x >= 0.0 && x <= 90.0; }
bool whole(double x) {
    return std::isfinite(x) && x == std::trunc(x) && std::abs(x) <= 2147483647.0;
}
// Pixels of the camera model's 640-pixel reference image.
bool referencePixels(double x) { return whole(x) && x >= 1.0 && x <= 640.0; }

struct PropertyRule {
    const char* property;
    Rule rule;
};

const std::vector<PropertyRule>& valueRules() {
    static const std::vector<PropertyRule> rules = {
        {"k310SearchType", number(whole, "a whole number")},
        {"relativeHeight", number(flightHeight, flightHeightRange)},
        {"datumElevation",
         number(groundElevation, "within [-450, 8900] (metres, the height of the ground)")},
        {"uavSpeed", number(flyingSpeed, "finite and at least 0.5 (metres per second)")},
        {"eulerMax", number(angle, "within [0, 90] degrees")},
        {"stripeCount", number(whole, "a whole number")},
        {"imagingPixel",
         number(referencePixels, "a whole number within [1, 640] (pixels of the 640-pixel "
                                 "reference image)")},
        {"featureSize", number(notNegative, "finite and at least 0 (metres)")},
        {"stareTime", number(notNegative, "finite and at least 0 (seconds)")},
        {"transTime", number(notNegative, "finite and at least 0 (seconds)")},
    };
    return rules;
}

double metresBetween(double lon, double lat, const Coordinate& point) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(lat, lon, point.latitude, point.longitude, metres);
    return metres;
}

// The tower position's problem, or nothing: a WGS84 longitude and latitude near the anchor.
std::optional<std::string> towerProblem(const Property& value, const Target& target,
                                        const CheckLimits& limits) {
    std::vector<double> position;
    try {
        position = value.getAsDoubles();
    } catch (const std::exception&) {
        return shown(value) + " is not a list of numbers [longitude, latitude, altitude]";
    }
    if (position.size() < 2)
        return shown(value) + " must hold a longitude, a latitude and an optional altitude";
    // The planner reads the first three values.
    for (std::size_t i = 0; i < std::min<std::size_t>(position.size(), 3); ++i)
        if (!std::isfinite(position[i])) return shown(value) + " holds a number that is not finite";
    const double lon = position[0], lat = position[1];
    if (std::abs(lon) > 360.0 || std::abs(lat) > 360.0)
        return shown(value) + " is not a WGS84 longitude and latitude in degrees (it looks like "
                              "projected coordinates)";
    if (std::abs(lon) > 180.0 || std::abs(lat) > 90.0)
        return shown(value) + " is not a WGS84 longitude and latitude (longitude within [-180, "
                              "180], latitude within [-90, 90])";
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    if (vertices.empty() || !std::isfinite(vertices[0].longitude) ||
        !std::isfinite(vertices[0].latitude) || std::abs(vertices[0].latitude) > 90.0)
        return std::nullopt;  // no anchor to measure from: the planner says so
    const double metres = metresBetween(lon, lat, vertices[0]);
    if (metres <= limits.maxTowerDistance) return std::nullopt;
    // Only when the swapped pair would be near the anchor is a swap a likely cause.
    const bool swapped = std::abs(lon) <= 90.0 &&
                         metresBetween(lat, lon, vertices[0]) <= limits.maxTowerDistance;
    return CPLString().Printf("%.0f m from the anchor, more than %g m%s", metres,
                              limits.maxTowerDistance,
                              swapped ? " (longitude and latitude swapped?)" : "");
}

// The first vertex of the shape that is not a longitude and latitude on the ellipsoid.
std::optional<std::string> shapeProblem(const Target& target) {
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Coordinate& v = vertices[i];
        if (std::abs(v.latitude) > 90.0 || std::abs(v.longitude) > 540.0)
            return CPLString().Printf("vertex %zu (%.9g, %.9g) is not a WGS84 longitude and "
                                      "latitude (latitude within [-90, 90])",
                                      i + 1, v.longitude, v.latitude);
    }
    return std::nullopt;
}

// A number property, `fallback` when absent or not a number (the value rules say why).
double numberOr(const PropertyMap& properties, const char* name, double fallback) {
    const auto found = properties.find(name);
    if (found == properties.end() || found->second.isNull()) return fallback;
    try {
        return found->second.getAsDouble();
    } catch (const std::exception&) {
        return fallback;
    }
}

// A tower search's least size: its stripes, each "featureSize" long, two ends each.
std::optional<std::string> towerRouteSize(const PropertyMap& properties,
                                          const CheckLimits& limits) {
    if (numberOr(properties, "k310SearchType", 0.0) != 3.0) return std::nullopt;
    const double stripes = numberOr(properties, "stripeCount", 1.0);
    const double featureSize = numberOr(properties, "featureSize", 1000.0);
    if (!(stripes >= 1.0) || !(featureSize >= 0.0)) return std::nullopt;  // the rules say why
    const double length = stripes * featureSize;
    if (length > limits.maxRouteLength)
        return CPLString().Printf("stripeCount %.0f of featureSize %g m make a route of at least "
                                  "%.0f km, more than --max-route-length (%g km)",
                                  stripes, featureSize, length / 1000.0,
                                  limits.maxRouteLength / 1000.0);
    if (2.0 * stripes > limits.maxRoutePoints)
        return CPLString().Printf("stripeCount %.0f makes a route of at least %.0f points, more "
                                  "than --max-route-points (%.0f)",
                                  stripes, 2.0 * stripes, limits.maxRoutePoints);
    return std::nullopt;
}

bool has(const PropertyMap& properties, const char* name) {
    const auto found = properties.find(name);
    return found != properties.end() && !found->second.isNull();
}

// The properties without which a tower search cannot be planned (the plug-in has no default
// for them). A target without a search type is the plug-in's to refuse: another driver
// registered as "Kestrava" may not need one.
std::vector<const char*> requiredFor(const PropertyMap& properties) {
    if (!has(properties, "k310SearchType")) return {};
    const std::optional<double> type = numberOf(properties.at("k310SearchType"));
    if (type && *type == 3.0)
        return {"ironTowerLocation", "relativeHeight", "datumElevation", "stripeCount"};
    return {};
}

std::string missing(const std::string& property, const std::set<std::string>& droppedArrays) {
    std::string line = property + ": missing";
    if (droppedArrays.count(property) != 0)
        line += " (the KML file holds it as an array field, which GDAL's KML readers drop: "
                "write the KML with ogr2ogr -mapFieldType RealList=String)";
    return line;
}

// A tower search flies from its anchor: a point.
std::optional<std::string> towerShapeProblem(const Target& target, const PropertyMap& properties) {
    const auto found = properties.find("k310SearchType");
    const std::optional<double> type =
        found != properties.end() ? numberOf(found->second) : std::nullopt;
    if (!type || *type != 3.0 || target.shape().type() == GeometryType::PointZM)
        return std::nullopt;
    return std::string("shape: a tower search (k310SearchType 3) plans from a point, its "
                       "anchor, not from a line or an area");
}

}  // namespace

std::optional<std::string> checkRouteSize(const Route& route, const CheckLimits& limits) {
    if (static_cast<double>(route.count()) <= limits.maxRoutePoints) return std::nullopt;
    return CPLString().Printf("the route has %d points, more than --max-route-points (%.0f)",
                              route.count(), limits.maxRoutePoints);
}

std::optional<std::string> checkTarget(const Target& target, const CheckLimits& limits,
                                       const std::set<std::string>& droppedArrays) {
    if (std::optional<std::string> problem = shapeProblem(target)) return "shape: " + *problem;
    const PropertyMap properties = target.properties();
    for (const char* property : requiredFor(properties))
        if (!has(properties, property)) return missing(property, droppedArrays);
    for (const PropertyRule& rule : valueRules()) {
        const auto found = properties.find(rule.property);
        if (found == properties.end() || found->second.isNull()) continue;
        if (std::optional<std::string> problem = rule.rule(found->second, limits))
            return std::string(rule.property) + ": " + *problem;
    }
    if (std::optional<std::string> problem = towerShapeProblem(target, properties))
        return problem;
    const auto tower = properties.find("ironTowerLocation");
    if (tower != properties.end() && !tower->second.isNull())
        if (std::optional<std::string> problem = towerProblem(tower->second, target, limits))
            return "ironTowerLocation: " + *problem;
    return towerRouteSize(properties, limits);
}

}  // namespace tq::cpl::msn
