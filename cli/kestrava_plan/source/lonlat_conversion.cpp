#include "cli/kestrava_plan/source/lonlat_conversion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <ogr_spatialref.h>

#include "cli/kestrava_plan/quiet_errors.h"

namespace tq::cpl::msn {
namespace {

const char* const kCannotConvert = "cannot convert its geometry to WGS84 longitude and latitude";

OGRSpatialReference lonLatWgs84() {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs84;
}

// True when data axis `dataAxis` of `crs` is its axis of `orientation`, not reversed.
bool dataAxisIs(const OGRSpatialReference& crs, int dataAxis, OGRAxisOrientation orientation) {
    const std::vector<int>& mapping = crs.GetDataAxisToSRSAxisMapping();
    if (mapping.size() <= static_cast<std::size_t>(dataAxis)) return false;
    const int crsAxis = mapping[static_cast<std::size_t>(dataAxis)];
    OGRAxisOrientation found = OAO_Other;
    if (crsAxis <= 0 || crs.GetAxis(nullptr, crsAxis - 1, &found) == nullptr) return false;
    return found == orientation;
}

// WGS84 longitude and latitude (with or without a height), the data in longitude, latitude
// order whatever the order of the system's own axes.
bool isLonLatWgs84(const OGRSpatialReference& crs) {
    if (!crs.IsGeographic()) return false;
    OGRSpatialReference flat(crs);
    if (flat.GetAxesCount() == 3 && flat.DemoteTo2D(nullptr) != OGRERR_NONE) return false;
    const char* const sameOptions[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                                       "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    const OGRSpatialReference wgs84 = lonLatWgs84();
    return flat.IsSame(&wgs84, sameOptions) && dataAxisIs(crs, 0, OAO_East) &&
           dataAxisIs(crs, 1, OAO_North);
}

bool isFinite(const Coordinate& p) {
    return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::isfinite(p.altitude);
}

std::string vertexText(std::size_t index) { return "vertex " + std::to_string(index + 1); }

// "EPSG:25832", or the system's own name when it has no authority code.
std::string nameOf(const OGRSpatialReference& crs) {
    const char* authority = crs.GetAuthorityName(nullptr);
    const char* code = crs.GetAuthorityCode(nullptr);
    if (authority != nullptr && code != nullptr) return std::string(authority) + ":" + code;
    const char* name = crs.GetName();
    return name != nullptr ? name : "its reference system";
}

}  // namespace

LonLatConversion::LonLatConversion(const OGRSpatialReference* crs) {
    if (crs == nullptr || isLonLatWgs84(*crs)) return;
    const OGRSpatialReference wgs84 = lonLatWgs84();
    const QuietErrors quiet;
    transform_.reset(OGRCreateCoordinateTransformation(crs, &wgs84));
    if (!transform_) throw std::runtime_error("no transformation to WGS84 longitude and latitude");
    sizeLimit_ = crs->IsGeographic() ? 1e4 : 1e9;
    const std::optional<Box> area = areaOfUse(*crs);
    if (area) {
        // Coordinates a little outside the area are used and transform well; only those far
        // out are refused: the margin is the area's larger side on every side.
        const double margin = std::max(area->maxX - area->minX, area->maxY - area->minY);
        area_ = Box{area->minX - margin, area->minY - margin, area->maxX + margin,
                    area->maxY + margin};
        if (crs->IsProjected()) projectedArea_ = area;
    }
    systemName_ = nameOf(*crs);
}

LonLatConversion::~LonLatConversion() = default;

std::optional<LonLatConversion::Box> LonLatConversion::areaOfUse(const OGRSpatialReference& crs) {
    double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
    if (!crs.GetAreaOfUse(&west, &south, &east, &north, nullptr)) return std::nullopt;
    const OGRSpatialReference wgs84 = lonLatWgs84();
    const std::unique_ptr<OGRCoordinateTransformation> toLayer(
        OGRCreateCoordinateTransformation(&wgs84, &crs));
    Box box{};
    if (!toLayer || !toLayer->TransformBounds(west, south, east, north, &box.minX, &box.minY,
                                              &box.maxX, &box.maxY, 21))
        return std::nullopt;
    if (!(box.minX <= box.maxX && box.minY <= box.maxY)) return std::nullopt;
    return box;
}

bool LonLatConversion::convertPosition(std::vector<double>& position) const {
    if (!projectedArea_ || position.size() < 2) return false;
    const double x = position[0], y = position[1];
    if (!std::isfinite(x) || !std::isfinite(y) || (std::abs(x) <= 180.0 && std::abs(y) <= 90.0))
        return false;
    const Box& area = *projectedArea_;
    if (x < area.minX || x > area.maxX || y < area.minY || y > area.maxY) return false;
    double lon = x, lat = y;
    const QuietErrors quiet;
    if (!transform_->Transform(1, &lon, &lat) || !std::isfinite(lon) || !std::isfinite(lat))
        return false;
    position[0] = lon;
    position[1] = lat;
    return true;
}

std::string LonLatConversion::checkSource(const std::vector<Coordinate>& vertices) const {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const double x = vertices[i].longitude, y = vertices[i].latitude;
        if (std::abs(x) > sizeLimit_ || std::abs(y) > sizeLimit_)
            return vertexText(i) + " has coordinates too large for its coordinate reference system";
        if (area_ && (x < area_->minX || x > area_->maxX || y < area_->minY || y > area_->maxY))
            return vertexText(i) + " lies far outside the area of use of its coordinate reference "
                                   "system";
    }
    return {};
}

std::string LonLatConversion::convert(std::vector<Coordinate>& vertices) const {
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!isFinite(vertices[i])) return vertexText(i) + " is not a finite position";
    if (!transform_ || vertices.empty()) return {};
    if (std::string problem = checkSource(vertices); !problem.empty()) return problem;
    const std::size_t count = vertices.size();
    std::vector<double> x(count), y(count), z(count);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = vertices[i].longitude;
        y[i] = vertices[i].latitude;
        z[i] = vertices[i].altitude;
    }
    std::vector<int> success(count, FALSE);
    const QuietErrors quiet;
    if (!transform_->Transform(static_cast<int>(count), x.data(), y.data(), z.data(), nullptr,
                               success.data()))
        return kCannotConvert;
    for (std::size_t i = 0; i < count; ++i) {
        vertices[i] = Coordinate{x[i], y[i], z[i], vertices[i].measure};
        if (!success[i] || !isFinite(vertices[i])) return kCannotConvert;
    }
    return {};
}

}  // namespace tq::cpl::msn
