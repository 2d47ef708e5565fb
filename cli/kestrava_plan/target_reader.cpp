#include "cli/kestrava_plan/target_reader.h"

#include <cctype>
#include <limits>
#include <memory>
#include <optional>

#include <cpl_json.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

using Transform = std::unique_ptr<OGRCoordinateTransformation>;

std::string lastGdalError(const char* fallback) {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? message : fallback;
}

// GeoJSON arrays of numbers must arrive as OGR lists, not as JSON text.
char** openOptionsFor(const std::string& path) {
    GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    if (driver != nullptr && EQUAL(GDALGetDriverShortName(driver), "GeoJSON"))
        return CSLSetNameValue(nullptr, "ARRAY_AS_STRING", "NO");
    return nullptr;
}

GDALDatasetUniquePtr openSource(const std::string& path) {
    char** openOptions = openOptionsFor(path);
    CPLErrorReset();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                          nullptr, openOptions, nullptr));
    CSLDestroy(openOptions);
    if (!dataset)
        throw RunError("cannot read targets from " + path + ": " +
                       lastGdalError("not a vector source that GDAL can read"));
    return dataset;
}

// ---- Attributes ----

// Silences GDAL while a text is tried as JSON, keeping the error state as it was.
class QuietErrors {
public:
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    CPLErrorStateBackuper state_;
};

bool isNumber(const CPLJSONObject& item) {
    const CPLJSONObject::Type type = item.GetType();
    return type == CPLJSONObject::Type::Integer || type == CPLJSONObject::Type::Long ||
           type == CPLJSONObject::Type::Double;
}

double numberValue(const CPLJSONObject& item) {
    switch (item.GetType()) {
        case CPLJSONObject::Type::Integer: return item.ToInteger();
        case CPLJSONObject::Type::Long: return static_cast<double>(item.ToLong());
        default: return item.ToDouble();
    }
}

// The numbers of a text that is a JSON array of numbers only, such as "[116.3, 39.9, 50]".
std::optional<std::vector<double>> jsonNumberList(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text != '[') return std::nullopt;
    CPLJSONDocument document;
    const QuietErrors quiet;
    if (!document.LoadMemory(text)) return std::nullopt;
    const CPLJSONObject root = document.GetRoot();
    if (root.GetType() != CPLJSONObject::Type::Array) return std::nullopt;
    const CPLJSONArray array = root.ToArray();
    std::vector<double> values;
    for (int i = 0; i < array.Size(); ++i) {
        if (!isNumber(array[i])) return std::nullopt;
        values.push_back(numberValue(array[i]));
    }
    return values;
}

Property integerProperty(GIntBig value) {
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return Property(static_cast<int>(value));
    return Property(static_cast<double>(value));
}

template <typename T>
std::vector<double> toDoubles(const T* values, int count) {
    return std::vector<double>(values, values + (values != nullptr ? count : 0));
}

Property listProperty(const OGRFeature& feature, int field, OGRFieldType type) {
    int count = 0;
    if (type == OFTIntegerList) {
        const int* values = feature.GetFieldAsIntegerList(field, &count);
        return Property(toDoubles(values, count));
    }
    if (type == OFTInteger64List) {
        const GIntBig* values = feature.GetFieldAsInteger64List(field, &count);
        return Property(toDoubles(values, count));
    }
    const double* values = feature.GetFieldAsDoubleList(field, &count);
    return Property(toDoubles(values, count));
}

// A string list of numbers only becomes a list of doubles; any other its OGR text.
Property stringListProperty(const OGRFeature& feature, int field) {
    std::vector<double> values;
    for (char** item = feature.GetFieldAsStringList(field); item != nullptr && *item; ++item) {
        char* end = nullptr;
        const double value = CPLStrtod(*item, &end);
        if (end == *item || *end != '\0') return Property(feature.GetFieldAsString(field));
        values.push_back(value);
    }
    return Property(std::move(values));
}

Property textProperty(const char* text) {
    if (std::optional<std::vector<double>> list = jsonNumberList(text))
        return Property(std::move(*list));
    return Property(CPLString(text));
}

std::optional<Property> fieldProperty(const OGRFeature& feature, int field) {
    if (!feature.IsFieldSetAndNotNull(field)) return std::nullopt;
    const OGRFieldDefn& definition = *feature.GetFieldDefnRef(field);
    switch (const OGRFieldType type = definition.GetType()) {
        case OFTInteger:
            if (definition.GetSubType() == OFSTBoolean)
                return Property(feature.GetFieldAsInteger(field) != 0);
            return Property(feature.GetFieldAsInteger(field));
        case OFTInteger64: return integerProperty(feature.GetFieldAsInteger64(field));
        case OFTReal: return Property(feature.GetFieldAsDouble(field));
        case OFTIntegerList:
        case OFTInteger64List:
        case OFTRealList: return listProperty(feature, field, type);
        case OFTStringList: return stringListProperty(feature, field);
        case OFTString: return textProperty(feature.GetFieldAsString(field));
        default: return Property(CPLString(feature.GetFieldAsString(field)));
    }
}

PropertyMap featureProperties(const OGRFeature& feature) {
    PropertyMap properties;
    for (int field = 0; field < feature.GetFieldCount(); ++field) {
        if (std::optional<Property> property = fieldProperty(feature, field))
            properties[feature.GetFieldDefnRef(field)->GetNameRef()] = std::move(*property);
    }
    return properties;
}

// ---- Geometry ----

Coordinate vertex(double x, double y, double z) { return Coordinate{x, y, z, kDefaultMeasure}; }

void collectVertices(const OGRGeometry& geometry, std::vector<Coordinate>& vertices);

void collectCurve(const OGRSimpleCurve& curve, std::vector<Coordinate>& vertices) {
    for (int i = 0; i < curve.getNumPoints(); ++i)
        vertices.push_back(vertex(curve.getX(i), curve.getY(i), curve.getZ(i)));
}

void collectVertices(const OGRGeometry& geometry, std::vector<Coordinate>& vertices) {
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPoint) {
        const auto& point = *geometry.toPoint();
        vertices.push_back(vertex(point.getX(), point.getY(), point.getZ()));
    } else if (OGR_GT_IsSubClassOf(type, wkbCurvePolygon)) {
        const OGRCurve* ring = geometry.toCurvePolygon()->getExteriorRingCurve();
        if (ring != nullptr) collectVertices(*ring, vertices);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        for (const OGRGeometry* member : *geometry.toGeometryCollection())
            collectVertices(*member, vertices);
    } else if (type == wkbLineString || type == wkbLinearRing || type == wkbCircularString) {
        collectCurve(*geometry.toSimpleCurve(), vertices);
    } else if (type == wkbCompoundCurve) {
        const std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        if (linear) collectVertices(*linear, vertices);
    }
}

// The geometry in WGS84 longitude and latitude; null when it cannot be transformed.
std::unique_ptr<OGRGeometry> toLonLat(const OGRGeometry& geometry,
                                      OGRCoordinateTransformation* transform) {
    std::unique_ptr<OGRGeometry> copy(geometry.clone());
    if (transform != nullptr && copy->transform(transform) != OGRERR_NONE) return nullptr;
    return copy;
}

Geometry shapeOf(const OGRGeometry* geometry, OGRCoordinateTransformation* transform) {
    if (geometry == nullptr || geometry->IsEmpty()) return Geometry();
    const std::unique_ptr<OGRGeometry> lonLat = toLonLat(*geometry, transform);
    if (!lonLat) return Geometry();
    std::vector<Coordinate> vertices;
    collectVertices(*lonLat, vertices);
    const OGRwkbGeometryType isoType =
        OGR_GT_SetModifier(wkbFlatten(geometry->getGeometryType()), TRUE, TRUE);
    return Geometry(static_cast<GeometryType>(static_cast<int>(isoType)), std::move(vertices));
}

// A transformation to WGS84 longitude and latitude, or null when the layer is in it already or
// has no reference system (its coordinates are then taken as longitude and latitude).
Transform lonLatTransform(OGRLayer& layer, const std::string& path) {
    const OGRSpatialReference* source = layer.GetSpatialRef();
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const char* const sameOptions[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=NO", nullptr};
    if (source == nullptr || source->IsSame(&wgs84, sameOptions)) return nullptr;
    Transform transform(OGRCreateCoordinateTransformation(source, &wgs84));
    if (!transform)
        throw RunError("cannot read targets from " + path + ": layer " + layer.GetName() +
                       " cannot be converted to WGS84 longitude and latitude");
    return transform;
}

void checkNoReadError(const std::string& path) {
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throw RunError("cannot read targets from " + path + ": " + lastGdalError("read error"));
}

}  // namespace

TargetSource::TargetSource(const std::string& path) : path_(path), dataset_(openSource(path)) {}

TargetSource::~TargetSource() = default;

bool TargetSource::nextLayer() {
    while (layerIndex_ < dataset_->GetLayerCount()) {
        OGRLayer* layer = dataset_->GetLayer(layerIndex_++);
        if (layer == nullptr) continue;
        layer_ = layer;
        transform_ = lonLatTransform(*layer_, path_);
        layer_->ResetReading();
        return true;
    }
    layer_ = nullptr;
    return false;
}

bool TargetSource::read(std::vector<InputTarget>& chunk, std::size_t count) {
    const std::size_t before = chunk.size();
    CPLErrorReset();
    while (chunk.size() - before < count) {
        if (layer_ == nullptr && !nextLayer()) break;
        OGRFeatureUniquePtr feature(layer_->GetNextFeature());
        if (!feature) {
            checkNoReadError(path_);
            layer_ = nullptr;
            continue;
        }
        InputTarget input;
        input.id = std::to_string(feature->GetFID() != OGRNullFID ? feature->GetFID() : position_);
        input.target.shape() = shapeOf(feature->GetGeometryRef(), transform_.get());
        input.target.properties() = featureProperties(*feature);
        chunk.push_back(std::move(input));
        ++position_;
    }
    checkNoReadError(path_);
    return chunk.size() > before;
}

std::int64_t TargetSource::featureCount() {
    std::int64_t total = 0;
    for (OGRLayer* layer : dataset_->GetLayers()) {
        const GIntBig count = layer->GetFeatureCount(TRUE);
        if (count < 0) return -1;
        total += count;
    }
    return total;
}

std::vector<InputTarget> readTargets(const std::string& path) {
    TargetSource source(path);
    std::vector<InputTarget> targets;
    while (source.read(targets, 4096)) {
    }
    return targets;
}

}  // namespace tq::cpl::msn
