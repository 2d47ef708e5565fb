#include "cli/kestrava_plan/sorties/sortie_setup.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <cpl_string.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/run_error.h"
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

// From the layer's reference system to WGS84 longitude and latitude; null when the layer has
// none (its coordinates are then taken as longitude and latitude).
std::unique_ptr<OGRCoordinateTransformation> toLonLat(const OGRLayer& layer) {
    const OGRSpatialReference* source = const_cast<OGRLayer&>(layer).GetSpatialRef();
    if (source == nullptr) return nullptr;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference from(*source);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(
        OGRCreateCoordinateTransformation(&from, &wgs84));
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
    const std::unique_ptr<OGRCoordinateTransformation> transform = toLonLat(layer);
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
        double x = point.getX();
        double y = point.getY();
        if (transform && !transform->Transform(1, &x, &y))
            cannotRead(path, which + " cannot be converted to longitude and latitude");
        const double z = point.Is3D() ? point.getZ()
                                      : groundHeight(*ground, x, y, "--launch-sites " + path +
                                                                        ": " + which);
        sites.positions.push_back({y, x, z});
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
