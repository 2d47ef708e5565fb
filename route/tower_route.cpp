#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "planner/kestrava_planner.h"
#include "planner/log_line.h"
#include "planner/search_instruction.h"
#include "route/displaced_copies.h"
#include "route/params.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kFunctionName = "tq::cpl::msn::KestravaPlanner::planNormalRoute";
constexpr double kDefaultFeatureSize = 1000.0;
constexpr double kTurnSampleStep = 32.0;
/// More stripes than this is taken for a typing error: planning them would exhaust the host.
constexpr int kMaxStripeCount = 100000;
/// The most points one route may have: a host that loads the plug-in may not bound what one
/// target costs, and an out-of-memory ends the host (a point takes about 700 bytes, so this is
/// some 700 MB).
constexpr std::size_t kMaxRoutePoints = 1000000;

struct NamedValue {
    const char* name;
    double value;
};

// The first input that is not finite, or null when all are.
const NamedValue* firstNonFinite(const std::vector<NamedValue>& inputs) {
    for (const NamedValue& input : inputs) {
        if (!std::isfinite(input.value)) return &input;
    }
    return nullptr;
}

bool isFinitePoint(const Coordinate& point) {
    return std::isfinite(point.longitude) && std::isfinite(point.latitude) &&
           std::isfinite(point.altitude);
}

// The value that `read` takes from the target's setting `name`; when the setting is missing or
// cannot be read, the error names it.
template <typename Read>
auto readSetting(const char* name, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string(name) + ": " + e.what());
    }
}

double featureSizeOf(Target& target) {
    const PropertyMap& live = target.properties();
    const auto found = live.find("featureSize");
    if (found == live.end()) return kDefaultFeatureSize;
    return readSetting("featureSize", [&] { return found->second.getAsDouble(); });
}

// The first latitude outside [-90, 90], or null when there is none.
const NamedValue* firstOutOfRange(const std::vector<NamedValue>& latitudes) {
    for (const NamedValue& latitude : latitudes) {
        if (std::abs(latitude.value) > 90.0) return &latitude;
    }
    return nullptr;
}

// Records of this many action points are allocated together.
constexpr std::size_t kActionPointBlock = 64;

// Appends an action point at `point`, raised to the route altitude; false, appending nothing,
// when its position is not finite.
bool appendActionPoint(std::vector<Waypoint>& route, PointMaker& points, const Coordinate& point,
                       double altitude) {
    Coordinate raised = point;
    raised.altitude = altitude;
    if (!isFinitePoint(raised)) return false;
    const EulerAngles level{0.0, 0.0, 0.0};
    route.push_back(points.actpoint(raised, 0, 0, level, -1, Coordinate{}));
    return true;
}

// Reports a route that would have more than kMaxRoutePoints points; the route is then empty.
std::vector<Waypoint> tooManyPoints() {
    logLine(CE_Failure, "the route would have more than %zu points", kMaxRoutePoints);
    return {};
}

// Reports the route point at `index` as not finite; the route is then empty.
std::vector<Waypoint> notFinite(std::size_t index) {
    logLine(CE_Failure, "route point %d is not finite", static_cast<int>(index));
    return {};
}

}  // namespace

std::vector<Waypoint> KestravaPlanner::planNormalRoute(Target& target,
                                                       ProgressFunc /*progress*/) {
    try {
        if (target.shape().type() != GeometryType::PointZM) return {};
        const PropertyMap settings = target.properties();
        double focalLength = 0.0;
        const std::unordered_map<std::string, double> params = imagingParams(target, focalLength);
        // Made whole before it is stored: a failure while copying it into a new property would
        // leave that property without a value.
        Property instruction(towerSearchInstruction(params));
        PropertyMap& routeProperties = result().path().properties();
        routeProperties["searchParams"] = std::move(instruction);
        // The zoom that a mission sets; kept apart from the instruction, whose text is fixed.
        routeProperties["focalLength"] = Property(focalLength);
        const double gap = params.at("flightPathGap");
        target.routeSpacing() = gap;

        const Coordinate tower = getCoordinateParam(settings, "ironTowerLocation");
        if (std::isnan(tower.longitude) || std::isnan(tower.latitude)) return {};

        const int stripeCount =
            readSetting("stripeCount", [&] { return target.stripeCount().getAsGInt32(); });
        if (stripeCount < 1) {
            logLine(CE_Failure, "stripeCount must be at least 1, but it is %d", stripeCount);
            return {};
        }
        if (stripeCount > kMaxStripeCount) {
            logLine(CE_Failure, "stripeCount must be at most %d, but it is %d", kMaxStripeCount,
                    stripeCount);
            return {};
        }
        const double featureSize = featureSizeOf(target);
        const double relativeHeight =
            readSetting("relativeHeight", [&] { return target.relativeHeight().getAsDouble(); });
        const double datumElevation =
            readSetting("datumElevation", [&] { return target.datumElevation().getAsDouble(); });
        const double altitude = relativeHeight + datumElevation;
        const Coordinate anchor = target.shape().vertices().at(0);

        const std::vector<NamedValue> inputs{
            {"ironTowerLocation longitude", tower.longitude},
            {"ironTowerLocation latitude", tower.latitude},
            {"anchor longitude", anchor.longitude},
            {"anchor latitude", anchor.latitude},
            {"relativeHeight", relativeHeight},
            {"datumElevation", datumElevation},
            {"featureSize", featureSize},
            {"flightPathGap", gap},
        };
        if (const NamedValue* bad = firstNonFinite(inputs)) {
            logLine(CE_Failure, "%s must be finite, but it is %.15g", bad->name, bad->value);
            return {};
        }
        const std::vector<NamedValue> latitudes{inputs[1], inputs[3]};
        if (const NamedValue* bad = firstOutOfRange(latitudes)) {
            logLine(CE_Failure, "%s must lie within [-90, 90], but it is %.15g", bad->name,
                    bad->value);
            return {};
        }

        const double swath = static_cast<double>(stripeCount - 1) * gap;
        const GeoSpheroid& geodesy = spheroid();
        const double bearing = geodesy.getBearing(tower, anchor);
        const std::vector<Coordinate> baseLine{
            geodesy.getDestination(anchor, -(swath * 0.5), bearing, 0.0),
            geodesy.getDestination(anchor, featureSize - swath * 0.5, bearing, 0.0)};

        std::vector<Coordinate> firstStripe;
        DisplacedCopies(baseLine, bearing + 90.0).copyAt(swath * 0.5, false, firstStripe);

        // Room for the stripes' points; once the first turn is known, for every turn like it.
        std::vector<Waypoint> route;
        const auto stripeTotal = static_cast<std::size_t>(stripeCount);
        const std::size_t stripePoints = firstStripe.size() * stripeTotal;
        if (stripePoints > kMaxRoutePoints) return tooManyPoints();
        if (stripePoints != 0) route.reserve(stripePoints);

        PointMaker actionPoints(std::min(kActionPointBlock, stripePoints));
        TrackEnds previous{Coordinate{NAN, NAN, 0.0, 0.0}, Coordinate{NAN, NAN, 0.0, 0.0}};
        bool turnsReserved = false;
        // Stripe k is the first one moved k gaps across, serpentine: one at a time, in the same
        // storage.
        const DisplacedCopies laterStripes(firstStripe, bearing - 90.0);
        std::vector<Coordinate> stripe;
        for (std::size_t k = 0; k < stripeTotal; ++k) {
            if (k == 0) {
                stripe = firstStripe;
            } else {
                laterStripes.copyAt(static_cast<double>(k) * gap, k % 2 == 1, stripe);
                const TrackEnds current{stripe.at(0), stripe.at(1)};
                std::vector<Waypoint> turn =
                    planCornerRoute(previous, current, true, kTurnSampleStep);
                // The stripes' points are reserved already; the turns come on top.
                if (turn.size() > kMaxRoutePoints - stripePoints ||
                    route.size() + turn.size() > kMaxRoutePoints)
                    return tooManyPoints();
                if (!turnsReserved && !turn.empty()) {
                    turnsReserved = true;
                    const std::size_t turns = stripeTotal - 1;
                    if (turn.size() <= (kMaxRoutePoints - stripePoints) / turns)
                        route.reserve(stripePoints + turn.size() * turns);
                }
                for (Waypoint& point : turn) {
                    Coordinate& position = point.position();
                    position.altitude = altitude;
                    if (!isFinitePoint(position)) return notFinite(route.size());
                    route.push_back(std::move(point));
                }
            }
            for (const Coordinate& point : stripe)
                if (!appendActionPoint(route, actionPoints, point, altitude))
                    return notFinite(route.size());
            if (stripe.size() >= 2) previous = {stripe[stripe.size() - 2], stripe.back()};
        }

        route.shrink_to_fit();
        return route;
    } catch (const std::exception& e) {
        logLine(CE_Failure, "%s in %s", e.what(), kFunctionName);
    } catch (...) {
        logLine(CE_Fatal, "Unknown exception in %s", kFunctionName);
    }
    return {};
}

}  // namespace tq::cpl::msn
