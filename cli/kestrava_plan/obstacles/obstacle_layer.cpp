/*
 * Opens a vector layer, settles which field feeds each property and prepares the transformation to
 * WGS84, all in the constructor, so a constructed layer is ready to read. Callers loop on next()
 * until it returns null and hand each feature back to number(), text() and toWgs84(), which rely
 * on what the constructor stored. Faults leave as RunError, and QuietErrors scopes surround the
 * GDAL calls whose failure is reported that way.
 */
#include "cli/kestrava_plan/obstacles/obstacle_layer.h"

#include <algorithm>
#include <cmath>

#include <cpl_conv.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
std::string inputNumber(double value) { return CPLString().Printf("%.15g", value); }

ObstacleLayer::ObstacleLayer(const std::string& what, const std::string& path,
                             const std::string& layer, const std::vector<std::string>& properties,
                             const std::vector<std::string>& fieldMaps)
    : what_(what), path_(path) {
    const std::string prefix = what_ + " " + path_ + ": ";
    GDALAllRegister();
    {
        const QuietErrors quiet;
        dataset_.reset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    }
    // Open gives null for a missing file and an unreadable one alike; the stat tells them apart.
    // It is asked only after a failed open because a GDAL source need not be a file on disk.
    VSIStatBufL stat;
    if (!dataset_ && VSIStatExL(path.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0)
        throw RunError(prefix + "no such file");
    if (!dataset_) throw RunError(prefix + "not a vector source that GDAL can read");
    layer_ = layer.empty() ? dataset_->GetLayer(0) : dataset_->GetLayerByName(layer.c_str());
    if (layer_ == nullptr)
        throw RunError(prefix + (layer.empty() ? "has no layer" : "no layer \"" + layer + "\""));
    // Each property starts out read from the field of its own name, which may be missing; a mapped
    // field must exist, so a misspelt map is refused instead of reading as unset.
    for (const std::string& property : properties) fields_[property] = property;
    for (const std::string& map : fieldMaps) {
        // Split at the first '=': "sag=SAG_M" reads sag from SAG_M. Without '=' the whole string
        // becomes the property and the test below refuses it.
        const std::size_t equals = map.find('=');
        const std::string property = map.substr(0, equals);
        if (equals == std::string::npos || !fields_.count(property))
            throw RunError(prefix + "cannot map \"" + map + "\": the properties are " +
                           [&] {
                               std::string list;
                               for (const std::string& p : properties)
                                   list += (list.empty() ? "" : ", ") + p;
                               return list;
                           }());
        const std::string field = map.substr(equals + 1);
        if (layer_->GetLayerDefn()->GetFieldIndex(field.c_str()) < 0)
            throw RunError(prefix + "no field \"" + field + "\" to read " + property + " from");
        fields_[property] = field;
    }
    const OGRSpatialReference* crs = layer_->GetSpatialRef();
    if (crs == nullptr || crs->IsEmpty()) throw RunError(prefix + "has no coordinate reference system");
    OGRSpatialReference source(*crs);
    // toWgs84() passes no height, so only the horizontal part of a compound system is kept.
    // Traditional axis order on both sides keeps x as longitude or easting, even where the
    // system's own order puts latitude first.
    if (source.IsCompound()) source.StripVertical();
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    {
        const QuietErrors quiet;
        toWgs84_.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
    }
    if (!toWgs84_) throw RunError(prefix + "no transformation from its reference system to WGS84");
    layer_->ResetReading();
}

ObstacleLayer::~ObstacleLayer() = default;

OGRFeatureUniquePtr ObstacleLayer::next() { return OGRFeatureUniquePtr(layer_->GetNextFeature()); }

int ObstacleLayer::fieldIndex(const std::string& property) const {
    // at() throws std::out_of_range for a property the constructor was not given; a field the
    // layer lacks comes back as -1.
    return layer_->GetLayerDefn()->GetFieldIndex(fields_.at(property).c_str());
}

std::string ObstacleLayer::fieldName(const std::string& property) const {
    return fields_.at(property);
}

std::optional<double> ObstacleLayer::number(const OGRFeature& feature,
                                            const std::string& property, bool nonNegative) const {
    const int field = fieldIndex(property);
    // A missing field, an unset one and a null all count as no value, which leaves the default to
    // the caller.
    if (field < 0 || !feature.IsFieldSetAndNotNull(field)) return std::nullopt;
    const OGRFieldType type = feature.GetFieldDefnRef(field)->GetType();
    double value = 0.0;
    if (type == OFTReal || type == OFTInteger || type == OFTInteger64) {
        value = feature.GetFieldAsDouble(field);
    } else {
        const char* text = feature.GetFieldAsString(field);
        char* end = nullptr;
        // Text counts as a number when the whole string parses: "12.5" gives 12.5, "12.5 m" is
        // refused at the space. CPLStrtod expects a decimal point whatever the locale.
        value = CPLStrtod(text, &end);
        if (end == text || *end != '\0')
            fail(feature, fieldName(property), std::string("\"") + text + "\" is not a number");
    }
    // Catches text such as "nan" or "inf", which parses, and non-finite values stored in real
    // fields.
    if (!std::isfinite(value)) fail(feature, fieldName(property), "not a finite number");
    if (nonNegative && value < 0.0)
        fail(feature, fieldName(property), "negative (" + inputNumber(value) + ")");
    return value;
}

std::string ObstacleLayer::text(const OGRFeature& feature, const std::string& property) const {
    const int field = fieldIndex(property);
    if (field < 0 || !feature.IsFieldSetAndNotNull(field)) return {};
    return feature.GetFieldAsString(field);
}

void ObstacleLayer::toWgs84(const OGRFeature& feature, const std::string& where, double& x,
                            double& y) const {
    int ok = FALSE;
    {
        const QuietErrors quiet;
        toWgs84_->Transform(1, &x, &y, nullptr, &ok);
    }
    if (!ok || !std::isfinite(x) || !std::isfinite(y) || std::abs(y) > 90.0)
        fail(feature, "", where + " cannot be taken to WGS84");
}

void ObstacleLayer::fail(const OGRFeature& feature, const std::string& field,
                         const std::string& why) const {
    throw RunError(what_ + " " + path_ + ": " + featureName(feature) + ": " +
                   (field.empty() ? "" : "field \"" + field + "\": ") + why);
}

void ObstacleLayer::failWhole(const std::string& why) const {
    throw RunError(what_ + " " + path_ + ": " + why);
}

std::string ObstacleLayer::featureName(const OGRFeature& feature) {
    return "feature " + std::to_string(feature.GetFID());
}

}  // namespace tq::cpl::msn
