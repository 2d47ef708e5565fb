#include "cli/kestrava_plan/geoid.h"

#include <cmath>
#include <stdexcept>

#include <ogr_spatialref.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kMissingGrid =
    "the EGM96 geoid grid of PROJ (egm96_15.gtx, Debian package proj-data) is not installed";

OGRSpatialReference lonLatCrs(const char* definition) {
    OGRSpatialReference crs;
    if (crs.SetFromUserInput(definition) != OGRERR_NONE)
        throw RunError(std::string("PROJ does not know ") + definition);
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return crs;
}

}  // namespace

Egm96Geoid::Egm96Geoid() {
    const QuietErrors quiet;
    // WGS84 with ellipsoid heights, to WGS84 with EGM96 heights above mean sea level.
    const OGRSpatialReference ellipsoid = lonLatCrs("EPSG:4979");
    const OGRSpatialReference seaLevel = lonLatCrs("EPSG:4326+5773");
    OGRCoordinateTransformationOptions options;
    options.SetBallparkAllowed(false);
    toSeaLevel_.reset(OGRCreateCoordinateTransformation(&ellipsoid, &seaLevel, options));
    if (!toSeaLevel_) throw RunError(kMissingGrid);
    try {
        height(0.0, 0.0);
    } catch (const std::runtime_error&) {
        throw RunError(kMissingGrid);
    }
}

Egm96Geoid::~Egm96Geoid() = default;
Egm96Geoid::Egm96Geoid(Egm96Geoid&&) noexcept = default;
Egm96Geoid& Egm96Geoid::operator=(Egm96Geoid&&) noexcept = default;

struct GeoidPool::Idle {
    std::mutex mutex;
    std::vector<std::unique_ptr<Egm96Geoid>> geoids;
};

GeoidPool::GeoidPool() : idle_(std::make_unique<Idle>()) {
    idle_->geoids.push_back(std::make_unique<Egm96Geoid>());
}

GeoidPool::~GeoidPool() = default;

GeoidPool::Lease GeoidPool::borrow() const {
    {
        const std::lock_guard<std::mutex> lock(idle_->mutex);
        if (!idle_->geoids.empty()) {
            std::unique_ptr<Egm96Geoid> geoid = std::move(idle_->geoids.back());
            idle_->geoids.pop_back();
            return Lease(*this, std::move(geoid));
        }
    }
    return Lease(*this, std::make_unique<Egm96Geoid>());
}

GeoidPool::Lease::Lease(const GeoidPool& pool, std::unique_ptr<Egm96Geoid> geoid)
    : pool_(&pool), geoid_(std::move(geoid)) {}

GeoidPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), geoid_(std::move(other.geoid_)) {}

GeoidPool::Lease::~Lease() {
    if (!geoid_) return;
    try {
        const std::lock_guard<std::mutex> lock(pool_->idle_->mutex);
        pool_->idle_->geoids.push_back(std::move(geoid_));
    } catch (...) {
        // Not kept for later: the geoid is destroyed here instead.
    }
}

double Egm96Geoid::height(double longitude, double latitude) const {
    double x = longitude;
    double y = latitude;
    double z = 0.0;
    int ok = FALSE;
    {
        const QuietErrors quiet;
        if (!toSeaLevel_->Transform(1, &x, &y, &z, nullptr, &ok)) ok = FALSE;
    }
    if (!ok || !std::isfinite(z))
        throw std::runtime_error("no EGM96 geoid height at this position");
    // A point on the ellipsoid lies N below mean sea level.
    return -z;
}

HeightReference heightReferenceNamed(const std::string& option) {
    return option == "ellipsoid" ? HeightReference::Ellipsoid : HeightReference::SeaLevel;
}

}  // namespace tq::cpl::msn
