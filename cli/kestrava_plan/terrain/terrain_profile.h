#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cli/kestrava_plan/terrain/terrain_model.h"
#include "host/coordinate.h"

namespace tq::cpl::msn {

/// A place on a route: WGS84 longitude and latitude in degrees, and metres along the route
/// from its first point.
struct RoutePlace {
    double longitude = 0.0;
    double latitude = 0.0;
    double distance = 0.0;
};

/// The terrain under one route point; both none where the terrain is unknown.
struct PointTerrain {
    std::optional<double> terrainHeight;  ///< metres, in the route's height reference
    std::optional<double> clearance;      ///< the point's altitude minus the terrain height
};

/// The least clearance over a route's samples and where it is.
struct LeastClearance {
    double clearance = 0.0;  ///< metres, negative where the route is below the terrain
    RoutePlace place;
};

/// Where the first stretch of route over unknown terrain begins, and why it is unknown.
struct UnknownStart {
    RoutePlace place;
    TerrainStatus cause = TerrainStatus::OutsideRaster;  ///< OutsideRaster or NoData
};

/// One terrain sample along the route, for drawing.
struct ProfileSample {
    double distance = 0.0;                ///< metres along the route
    double altitude = 0.0;                ///< the route's altitude there, metres
    std::optional<double> terrainHeight;  ///< metres; none where unknown
};

/// The terrain along one route. Samples are taken along the geodesic of every leg, at most
/// half a raster pixel apart, both ends of each leg included; the route's altitude between
/// two points changes linearly with distance.
struct TerrainProfile {
    double length = 0.0;               ///< metres along the route, end to end
    std::size_t sampleCount = 0;       ///< samples taken, route points included
    std::vector<PointTerrain> points;  ///< one per route point, in order
    /// The least clearance over all samples with known terrain (the first of equal ones);
    /// none when no sample has known terrain.
    std::optional<LeastClearance> least;
    /// Metres of route over unknown terrain (outside the raster or over nodata). A stretch
    /// ends halfway between its last unknown sample and the next known one.
    double unknownLength = 0.0;
    std::size_t unknownStretches = 0;        ///< separate stretches of unknown terrain
    std::optional<UnknownStart> firstUnknown;  ///< none when all terrain is known
    /// The samples in order of distance, when asked for; thinned to at most the asked number
    /// by keeping, in each of equal stretches of distance, the sample of least clearance and
    /// the first unknown one. The least clearance is always among them.
    std::vector<ProfileSample> samples;
};

/// What profileRoute keeps besides the summary.
struct ProfileOptions {
    bool keepSamples = false;       ///< fill TerrainProfile::samples
    std::size_t maxSamples = 2000;  ///< the most samples kept (at least 2)
};

/// The terrain along `route` (longitude, latitude degrees WGS84, altitude metres in the
/// terrain's height reference). Safe to call from several threads at once. Points that are
/// not finite have unknown terrain and legs of no length.
TerrainProfile profileRoute(const TerrainModel& terrain, const std::vector<Coordinate>& route,
                            const ProfileOptions& options = {});

}  // namespace tq::cpl::msn
