#include "cli/kestrava_plan/geoid.h"

#include <cmath>
#include <optional>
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

const Egm96Geoid& threadGeoid() {
    thread_local std::optional<Egm96Geoid> geoid;
    if (!geoid) geoid.emplace();
    return *geoid;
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

}  // namespace tq::cpl::msn
