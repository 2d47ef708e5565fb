#include "cli/kestrava_plan/terrain/terrain_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include "cli/kestrava_plan/terrain/profile_thinning.h"

namespace tq::cpl::msn {
namespace {

constexpr std::size_t kNotRoutePoint = std::numeric_limits<std::size_t>::max();
// Positions sampled in one call of the terrain model: one lock of its pixel reads each.
constexpr std::size_t kBatch = 4096;
// Beyond this a leg's sample count comes from a reference system gone wild, not from its length.
constexpr double kMostIntervals = 1e8;

bool isFinitePosition(const Coordinate& c) {
    return std::isfinite(c.longitude) && std::isfinite(c.latitude);
}

// One leg: its geodesic and into how many equal intervals its samples cut it.
struct Leg {
    GeographicLib::GeodesicLine line;
    double length = 0.0;
    std::size_t intervals = 1;
};

// True when the box of the two pixel positions, with a margin of a pixel and a hundredth of
// the box (a geodesic bows a little away from the straight line between its ends' pixels),
// meets the raster.
bool nearRaster(const PixelPoint& a, const PixelPoint& b, const TerrainModel& terrain) {
    const double margin =
        1.0 + 0.01 * std::max(std::abs(a.column - b.column), std::abs(a.row - b.row));
    return std::max(a.column, b.column) >= -margin &&
           std::min(a.column, b.column) <= terrain.columns() + margin &&
           std::max(a.row, b.row) >= -margin && std::min(a.row, b.row) <= terrain.rows() + margin;
}

// Intervals of at most half a pixel: counted in the raster's own pixels where both ends have a
// pixel position (so a pixel's ground size at the leg, in the leg's direction, sets the step;
// one interval when the leg stays away from the raster), and from the raster's nominal pixel
// size where they do not.
std::size_t intervalsOf(double length, const TerrainSample& from, const TerrainSample& to,
                        const TerrainModel& terrain) {
    if (!(length > 0.0)) return 1;
    double intervals = 2.0 * length / terrain.nominalPixelSize();
    if (from.pixel && to.pixel) {
        // A leg that stays away from the raster has no terrain to sample between its ends.
        if (!nearRaster(*from.pixel, *to.pixel, terrain)) return 1;
        intervals = 2.0 * std::hypot(to.pixel->column - from.pixel->column,
                                     to.pixel->row - from.pixel->row);
    }
    return static_cast<std::size_t>(std::clamp(std::ceil(intervals), 1.0, kMostIntervals));
}

std::vector<Leg> planLegs(const std::vector<Coordinate>& route,
                          const std::vector<TerrainSample>& pointTerrain,
                          const TerrainModel& terrain) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<Leg> legs;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        const Coordinate& a = route[i];
        const Coordinate& b = route[i + 1];
        Leg leg;
        if (isFinitePosition(a) && isFinitePosition(b)) {
            leg.line = earth.InverseLine(a.latitude, a.longitude, b.latitude, b.longitude);
            leg.length = leg.line.Distance();
        }
        leg.intervals = intervalsOf(leg.length, pointTerrain[i], pointTerrain[i + 1], terrain);
        legs.push_back(leg);
    }
    return legs;
}

// A position to sample and what it stands for on the route.
struct Pending {
    GroundPosition position;
    double distance = 0.0;
    double altitude = 0.0;
    std::size_t routePoint = kNotRoutePoint;
};

RoutePlace placeOf(const Pending& p) {
    return {p.position.longitude, p.position.latitude, p.distance};
}

// Halfway between two nearby places (they are at most half a pixel apart).
RoutePlace midway(const Pending& a, const Pending& b) {
    const double dLon = std::remainder(b.position.longitude - a.position.longitude, 360.0);
    return {std::remainder(a.position.longitude + 0.5 * dLon, 360.0),
            0.5 * (a.position.latitude + b.position.latitude), 0.5 * (a.distance + b.distance)};
}

// Takes the samples in route order and sums them up.
class ProfileBuilder {
public:
    ProfileBuilder(std::size_t points, std::size_t total, double length,
                   const ProfileOptions& options)
        : keepSamples_(options.keepSamples), thinner_(total, length, options.maxSamples) {
        profile_.length = length;
        profile_.points.resize(points);
    }

    void add(const Pending& at, const TerrainSample& terrain) {
        ++profile_.sampleCount;
        const bool known = terrain.status == TerrainStatus::Known;
        const double clearance = at.altitude - terrain.height;
        if (at.routePoint != kNotRoutePoint && known)
            profile_.points[at.routePoint] = {terrain.height, clearance};
        if (known && (!profile_.least || clearance < profile_.least->clearance))
            profile_.least = LeastClearance{clearance, placeOf(at)};
        trackUnknown(at, terrain.status);
        if (keepSamples_)
            thinner_.add({at.distance, at.altitude,
                          known ? std::optional<double>(terrain.height) : std::nullopt});
    }

    TerrainProfile finish() {
        if (keepSamples_) profile_.samples = thinner_.take();
        return std::move(profile_);
    }

private:
    void trackUnknown(const Pending& at, TerrainStatus status) {
        const bool unknown = status != TerrainStatus::Known;
        if (previous_) {
            const double halves = (previousUnknown_ ? 0.5 : 0.0) + (unknown ? 0.5 : 0.0);
            profile_.unknownLength += halves * (at.distance - previous_->distance);
        }
        if (unknown && !(previous_ && previousUnknown_)) {
            ++profile_.unknownStretches;
            if (!profile_.firstUnknown)
                profile_.firstUnknown =
                    UnknownStart{previous_ ? midway(*previous_, at) : placeOf(at), status};
        }
        previous_ = at;
        previousUnknown_ = unknown;
    }

    TerrainProfile profile_;
    bool keepSamples_;
    SampleThinner thinner_;
    std::optional<Pending> previous_;
    bool previousUnknown_ = false;
};

// Samples positions in batches: the route points were sampled already, the others are sampled
// when a batch is full.
class SampleQueue {
public:
    SampleQueue(const TerrainModel& terrain, const std::vector<TerrainSample>& pointTerrain,
                ProfileBuilder& builder)
        : terrain_(terrain), pointTerrain_(pointTerrain), builder_(builder) {
        pending_.reserve(kBatch);
    }

    void push(const Pending& p) {
        pending_.push_back(p);
        if (pending_.size() == kBatch) flush();
    }

    void flush() {
        std::vector<GroundPosition> positions;
        for (const Pending& p : pending_)
            if (p.routePoint == kNotRoutePoint) positions.push_back(p.position);
        const std::vector<TerrainSample> terrain = terrain_.sample(positions);
        std::size_t next = 0;
        for (const Pending& p : pending_)
            builder_.add(p, p.routePoint == kNotRoutePoint ? terrain[next++]
                                                           : pointTerrain_[p.routePoint]);
        pending_.clear();
    }

private:
    const TerrainModel& terrain_;
    const std::vector<TerrainSample>& pointTerrain_;
    ProfileBuilder& builder_;
    std::vector<Pending> pending_;
};

Pending routePoint(const std::vector<Coordinate>& route, std::size_t i, double distance) {
    return {{route[i].longitude, route[i].latitude}, distance, route[i].altitude, i};
}

// The leg's samples after its start, its end (route point `end`) last.
void queueLeg(const Leg& leg, const std::vector<Coordinate>& route, std::size_t end,
              double start, SampleQueue& queue) {
    const Coordinate& a = route[end - 1];
    const Coordinate& b = route[end];
    for (std::size_t k = 1; k < leg.intervals; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(leg.intervals);
        Pending p;
        leg.line.Position(t * leg.length, p.position.latitude, p.position.longitude);
        p.distance = start + t * leg.length;
        p.altitude = a.altitude + t * (b.altitude - a.altitude);
        queue.push(p);
    }
    queue.push(routePoint(route, end, start + leg.length));
}

}  // namespace

TerrainProfile profileRoute(const TerrainModel& terrain, const std::vector<Coordinate>& route,
                            const ProfileOptions& options) {
    std::vector<GroundPosition> positions;
    for (const Coordinate& c : route) positions.push_back({c.longitude, c.latitude});
    const std::vector<TerrainSample> pointTerrain = terrain.sample(positions);
    const std::vector<Leg> legs = planLegs(route, pointTerrain, terrain);
    double length = 0.0;
    std::size_t total = route.empty() ? 0 : 1;
    for (const Leg& leg : legs) {
        length += leg.length;
        total += leg.intervals;
    }
    ProfileBuilder builder(route.size(), total, length, options);
    if (route.empty()) return builder.finish();
    SampleQueue queue(terrain, pointTerrain, builder);
    queue.push(routePoint(route, 0, 0.0));
    double start = 0.0;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        queueLeg(legs[i], route, i + 1, start, queue);
        start += legs[i].length;
    }
    queue.flush();
    return builder.finish();
}

}  // namespace tq::cpl::msn
