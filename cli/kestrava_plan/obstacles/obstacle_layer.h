#pragma once

// An OGR layer of obstacles as the readers see it: opened, its geometries taken to WGS84
// longitude and latitude, and each feature's optional numbers and texts read by property name,
// every fault one RunError naming the file, the feature and the field.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>

namespace tq::cpl::msn {

/// A number as messages about the input quote it: up to 15 significant digits.
std::string inputNumber(double value);

class ObstacleLayer {
public:
    /// Opens layer `layer` ("" for the first) of `path`; `what` names the file's part in
    /// messages ("conductors", "no-fly zones"). `properties` are the names read;
    /// `fieldMaps` are PROPERTY=FIELD pairs naming other fields for them. Throws RunError when
    /// the file cannot be read, the layer is missing, it has no reference system, a map names
    /// an unknown property or a missing field.
    ObstacleLayer(const std::string& what, const std::string& path, const std::string& layer,
                  const std::vector<std::string>& properties,
                  const std::vector<std::string>& fieldMaps);
    ~ObstacleLayer();

    /// The next feature, or null at the end.
    OGRFeatureUniquePtr next();
    /// A feature's number for `property`: none when the field is missing or unset. Throws when
    /// it is not a finite number, or is negative where `nonNegative`.
    std::optional<double> number(const OGRFeature& feature, const std::string& property,
                                 bool nonNegative = true) const;
    /// A feature's text for `property`, "" when missing or unset.
    std::string text(const OGRFeature& feature, const std::string& property) const;
    /// Takes `x` (longitude or easting) and `y` to WGS84 longitude and latitude in place;
    /// throws naming the feature and `where` when they cannot be transformed.
    void toWgs84(const OGRFeature& feature, const std::string& where, double& x,
                 double& y) const;
    /// The error "WHAT PATH: feature FID: WHY" (with `field "NAME": ` before WHY when given).
    [[noreturn]] void fail(const OGRFeature& feature, const std::string& field,
                           const std::string& why) const;
    /// The error "WHAT PATH: WHY", about the layer as a whole.
    [[noreturn]] void failWhole(const std::string& why) const;
    /// "feature FID".
    static std::string featureName(const OGRFeature& feature);
    /// The field that `property` is read from, as the user sees it.
    std::string fieldName(const std::string& property) const;

private:
    int fieldIndex(const std::string& property) const;

    std::string what_;
    std::string path_;
    GDALDatasetUniquePtr dataset_;
    OGRLayer* layer_ = nullptr;
    std::map<std::string, std::string> fields_;  ///< property -> field
    std::unique_ptr<OGRCoordinateTransformation> toWgs84_;
};

}  // namespace tq::cpl::msn
