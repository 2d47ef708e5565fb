#include "cli/kestrava_plan/sorties/sortie_setup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <cpl_string.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/source/lonlat_conversion.h"
#include "cli/kestrava_plan/terrain/ground_height.h"

namespace tq::cpl::msn {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) {
    throw RunError("--launch-sites " + path + ": " + why);
}

OGRLayer& launchLayer(GDALDataset& dataset, const std::string& path, const std::string& name) {
    OGRLayer* layer = name.empty() ? dataset.GetLayer(0) : dataset.GetLayerByName(name.c_str());
    if (layer == nullptr)
        cannotRead(path, name.empty() ? "has no layer" : "has no layer named " + name);
    return *layer;
}

// The heights a launch site may have, metres: below the deepest land and above any airfield is
// a typing error, as for --home.
constexpr double kLowestSite = -500.0;
constexpr double kHighestSite = 9000.0;

// Why the site at `position` (in the layer's reference system) cannot be flown from, or "":
// converted to WGS84 longitude and latitude as the targets' vertices are (finite, not absurdly
// large, near the system's area of use), within their ranges, its height one that ground can
// have. Converts `position` in place.
std::string siteProblem(const LonLatConversion& conversion, Coordinate& position) {
    const std::string given = CPLString().Printf("(%.9g, %.9g, %.9g)", position.longitude,
                                                 position.latitude, position.altitude);
    std::vector<Coordinate> vertices{position};
    std::string problem = conversion.convert(vertices);
    if (problem.rfind("vertex 1 ", 0) == 0) problem.erase(0, 9);
    if (!problem.empty()) return given + " " + problem;
    position = vertices[0];
    if (!std::isfinite(position.longitude) || !std::isfinite(position.latitude) ||
        std::abs(position.longitude) > 180.0 || std::abs(position.latitude) > 90.0)
        return given + " is not a WGS84 longitude and latitude (longitude within [-180, 180], "
                       "latitude within [-90, 90])";
    if (!(position.altitude >= kLowestSite && position.altitude <= kHighestSite))
        return given + " must have a height within [" + std::to_string(int(kLowestSite)) + ", " +
               std::to_string(int(kHighestSite)) + "] metres";
    return "";
}

}  // namespace

LaunchSites readLaunchSites(const LaunchSource& source, const TerrainModel* ground) {
    const std::string& path = source.path;
    std::error_code error;
    if (path.rfind("/vsi", 0) != 0 && !std::filesystem::exists(path, error))
        cannotRead(path, "no such file");
    CPLStringList openOptions;
    for (const std::string& option : source.openOptions) openOptions.AddString(option.c_str());
    GDALDatasetUniquePtr dataset(GDALDataset::Open(
        path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, openOptions.List()));
    if (!dataset) cannotRead(path, "cannot be opened as a vector source");
    OGRLayer& layer = launchLayer(*dataset, path, source.layer);
    std::optional<LonLatConversion> conversion;
    try {
        conversion.emplace(layer.GetSpatialRef());
    } catch (const std::runtime_error& error) {
        cannotRead(path, error.what());
    }
    const int nameField = layer.GetLayerDefn()->GetFieldIndex(source.nameField.c_str());
    LaunchSites sites;
    layer.ResetReading();
    for (const OGRFeatureUniquePtr& feature : layer) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        const std::string which = "feature " + std::to_string(feature->GetFID());
        if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint)
            cannotRead(path, which + " is not a point");
        const OGRPoint& point = *geometry->toPoint();
        if (!point.Is3D() && ground == nullptr)
            cannotRead(path, which +
                                 " has no height (Z): give each site its ground altitude, or "
                                 "--dem for the ground's");
        Coordinate position{point.getX(), point.getY(), point.Is3D() ? point.getZ() : 0.0};
        const std::string problem = siteProblem(*conversion, position);
        if (!problem.empty()) cannotRead(path, which + " " + problem);
        if (!point.Is3D())
            position.altitude = groundHeight(*ground, position.longitude, position.latitude,
                                             "--launch-sites " + path + ": " + which);
        sites.positions.push_back({position.latitude, position.longitude, position.altitude});
        sites.names.push_back(nameField >= 0 && feature->IsFieldSetAndNotNull(nameField)
                                  ? feature->GetFieldAsString(nameField)
                                  : "");
    }
    if (sites.positions.empty()) cannotRead(path, "has no launch sites");
    return sites;
}

StagePaths sortiePaths(const SortieOptions& options) {
    if (!options.endurance) return {};
    return {{{options.launchSites, "--launch-sites", "the --launch-sites file"}}, {}};
}

}  // namespace tq::cpl::msn
