#pragma once

#include <optional>
#include <set>
#include <string>

#include "host/entity.h"

namespace tq::cpl::msn {

/// The lowest "relativeHeight" above the datum that a target may fly, in metres: lower, the
/// aircraft flies among the vegetation and the structures it inspects.
constexpr double kLowestFlightHeight = 10.0;

/// Limits of the checks that the host makes before planning.
struct CheckLimits {
    /// The largest distance between the tower ("ironTowerLocation") and the anchor (the shape's
    /// first vertex), in metres (--max-tower-distance).
    double maxTowerDistance = 5000.0;
    /// The most points one target's route may have (--max-route-points).
    double maxRoutePoints = 100000.0;
    /// The longest one target's route may be, in metres (--max-route-length).
    double maxRouteLength = 200000.0;
    /// The highest "relativeHeight" above the datum that a target may fly, in metres
    /// (--max-height).
    double maxHeight = 500.0;
};

/// Checks the target's settings before it is planned, by one table of rules: a setting that is
/// present must hold a value the planner can use (the planner would otherwise fall back to a
/// default without a word, or plan a route below the ground). Settings that are absent are the
/// planner's to default. Returns the first failure as "PROPERTY: what is wrong", or nothing.
///
/// The rules: the shape's vertices WGS84 longitudes and latitudes; "relativeHeight" within
/// [kLowestFlightHeight, `limits.maxHeight`] m; "datumElevation" within the Earth's relief,
/// [-450, 8900] m; "uavSpeed" finite and at least 0.5 m/s; "featureSize", "stareTime" and
/// "transTime" finite and at least 0; "eulerMax" within [0, 90] degrees; "k310SearchType"
/// and "stripeCount" whole numbers; "imagingPixel" a whole number within [1, 640];
/// "ironTowerLocation" a WGS84 longitude and
/// latitude (and altitude; further values are ignored, as the planner ignores them) within
/// `limits.maxTowerDistance` of the anchor (the line asks whether longitude and latitude are
/// swapped when the swapped pair would be near it). A tower search ("k310SearchType" 3) whose
/// stripes alone ("stripeCount" of "featureSize" each, 1 and 1000 m when absent) would be
/// longer than `limits.maxRouteLength`, or have more ends than `limits.maxRoutePoints`, fails
/// here, before the planner spends memory and time on it.
///
/// Before them, the properties that a tower search ("k310SearchType" 3) cannot do without:
/// "ironTowerLocation", "relativeHeight", "datumElevation", "stripeCount", and a point for its
/// shape. A missing one is "PROPERTY:
/// missing", with a hint when it is one of `droppedArrays`, the array fields of a KML source that
/// GDAL's KML readers leave out.
std::optional<std::string> checkTarget(const Target& target, const CheckLimits& limits,
                                       const std::set<std::string>& droppedArrays = {});

/// Why the planned route of `planned` is larger than the limits allow (more points than
/// `limits.maxRoutePoints`), or nothing: a bound for the searches whose size is not known
/// before planning.
std::optional<std::string> checkRouteSize(const Route& route, const CheckLimits& limits);

}  // namespace tq::cpl::msn
