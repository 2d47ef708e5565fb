#include "cli/kestrava_plan/source/target_reader.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/gdal_message.h"
#include "cli/kestrava_plan/source/field_names.h"
#include "cli/kestrava_plan/source/list_text.h"
#include "cli/kestrava_plan/source/lonlat_conversion.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// Standard input as GDAL names it; messages call it so.
const char* const kStandardInput = "/vsistdin/";

std::string lastGdalError(const char* fallback) {
    return gdalMessageAbout(kStandardInput, "standard input", fallback);
}

// Messages are one line; GDAL's may go on to show where a text went wrong.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool isStandardInput(const std::string& path) { return path == "-"; }

std::string gdalPath(const std::string& path) {
    return isStandardInput(path) ? kStandardInput : path;
}

std::string displayName(const std::string& path) {
    return isStandardInput(path) ? "standard input" : path;
}

// The user's -oo options over ours: GeoJSON arrays of numbers must arrive as OGR lists, not as
// JSON text, unless the user asks for text.
CPLStringList openOptionsFor(const std::string& path, const std::vector<std::string>& user) {
    CPLStringList options;
    GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    if (driver != nullptr && EQUAL(GDALGetDriverShortName(driver), "GeoJSON"))
        options.SetNameValue("ARRAY_AS_STRING", "NO");
    for (const std::string& option : user) {
        const std::size_t equals = option.find('=');
        options.SetNameValue(option.substr(0, equals).c_str(), option.substr(equals + 1).c_str());
    }
    return options;
}

GDALDatasetUniquePtr openVector(const std::string& opened, const SourceOptions& source) {
    const CPLStringList openOptions = openOptionsFor(opened, source.openOptions);
    CPLErrorReset();
    return GDALDatasetUniquePtr(
        GDALDataset::Open(opened.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                          nullptr, openOptions.List(), nullptr));
}

GDALDatasetUniquePtr openSource(const std::string& path, const SourceOptions& source) {
    GDALDatasetUniquePtr dataset = openVector(gdalPath(path), source);
    const std::string failure = lastGdalError("not a vector source that GDAL can read");
    // The CSV driver knows its files by their extension only, which standard input lacks; the
    // bytes read so far are kept for another try.
    if (!dataset && isStandardInput(path))
        dataset = openVector(std::string("CSV:") + kStandardInput, source);
    if (!dataset)
        throw RunError("cannot read targets from " + displayName(path) + ": " + failure);
    return dataset;
}

// ---- Attributes ----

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

bool isBlank(const char* text) {
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '\0';
}

// A text that spells a list of numbers becomes the list; any other stays text.
Property textProperty(const char* text, const std::string& property) {
    std::optional<std::vector<double>> list =
        isPositionProperty(property) ? positionListText(text) : listText(text);
    if (list) return Property(std::move(*list));
    return Property(CPLString(text));
}

std::optional<Property> fieldProperty(const OGRFeature& feature, int field,
                                      const std::string& property) {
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
        case OFTString: {
            // A blank cell is no value, as a null is: formats without nulls (CSV) write one so.
            const char* text = feature.GetFieldAsString(field);
            if (isBlank(text)) return std::nullopt;
            return textProperty(text, property);
        }
        default: return Property(CPLString(feature.GetFieldAsString(field)));
    }
}

PropertyMap featureProperties(const OGRFeature& feature, const std::vector<std::string>& names) {
    PropertyMap properties;
    for (int field = 0; field < feature.GetFieldCount(); ++field) {
        const std::string& name = names[static_cast<std::size_t>(field)];
        if (std::optional<Property> property = fieldProperty(feature, field, name))
            properties[name] = std::move(*property);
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

// The geometry as a shape in WGS84 longitude and latitude; no shape and `failure` set when its
// vertices cannot be taken there.
Geometry shapeOf(const OGRGeometry* geometry, const LonLatConversion& conversion,
                 std::string& failure) {
    if (geometry == nullptr || geometry->IsEmpty()) return Geometry();
    std::vector<Coordinate> vertices;
    collectVertices(*geometry, vertices);
    failure = conversion.convert(vertices);
    if (!failure.empty()) return Geometry();
    const OGRwkbGeometryType isoType =
        OGR_GT_SetModifier(wkbFlatten(geometry->getGeometryType()), TRUE, TRUE);
    return Geometry(static_cast<GeometryType>(static_cast<int>(isoType)), std::move(vertices));
}

void checkNoReadError(const std::string& name) {
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throw RunError("cannot read targets from " + name + ": " + lastGdalError("read error"));
}

// ---- Layers ----

std::vector<OGRLayer*> layersToRead(GDALDataset& dataset, const SourceOptions& options,
                                    const std::string& name) {
    std::vector<OGRLayer*> layers;
    if (options.layers.empty()) {
        for (OGRLayer* layer : dataset.GetLayers())
            if (layer != nullptr) layers.push_back(layer);
        return layers;
    }
    for (const std::string& layerName : options.layers) {
        OGRLayer* layer = dataset.GetLayerByName(layerName.c_str());
        if (layer == nullptr)
            throw RunError("-l " + layerName + ": " + name + " has no such layer");
        if (std::find(layers.begin(), layers.end(), layer) == layers.end())
            layers.push_back(layer);
    }
    return layers;
}

// Sets the filter on every layer; some drivers take any text and only fail to read with it,
// so a first feature is read, to refuse a bad filter before anything is planned.
void setWhere(const std::vector<OGRLayer*>& layers, const std::string& where) {
    if (where.empty()) return;
    for (OGRLayer* layer : layers) {
        CPLErrorReset();
        bool accepted = layer->SetAttributeFilter(where.c_str()) == OGRERR_NONE;
        if (accepted) {
            const OGRFeatureUniquePtr first(layer->GetNextFeature());
            accepted = CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
            layer->ResetReading();
        }
        if (!accepted)
            throw RunError("-where \"" + where + "\": " +
                           firstLine(lastGdalError("not a filter that OGR can apply")));
    }
}

bool isCsv(const GDALDataset& dataset) {
    const GDALDriver* driver = const_cast<GDALDataset&>(dataset).GetDriver();
    return driver != nullptr && EQUAL(driver->GetDescription(), "CSV");
}

bool isKml(const GDALDataset& dataset) {
    const GDALDriver* driver = const_cast<GDALDataset&>(dataset).GetDriver();
    return driver != nullptr && (EQUAL(driver->GetDescription(), "KML") ||
                                 EQUAL(driver->GetDescription(), "LIBKML"));
}

// The first field of the layer whose name, in any case, is one of `names`; "" for none.
std::string fieldNamed(const OGRFeatureDefn& definition, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const int field = definition.GetFieldIndex(name);
        if (field >= 0) return definition.GetFieldDefn(field)->GetNameRef();
    }
    return "";
}

// For a CSV layer without geometries, how to name its coordinate columns; "" for any other.
std::string noGeometryHint(OGRLayer& layer, bool csv) {
    if (!csv || layer.GetLayerDefn()->GetGeomFieldCount() > 0) return "";
    const OGRFeatureDefn& definition = *layer.GetLayerDefn();
    const std::string x = fieldNamed(definition, {"lon", "longitude", "long", "lng", "x"});
    const std::string y = fieldNamed(definition, {"lat", "latitude", "y"});
    if (!x.empty() && !y.empty())
        return "its features have no geometry: read a CSV file's coordinates with -oo "
               "X_POSSIBLE_NAMES=" + x + " -oo Y_POSSIBLE_NAMES=" + y;
    return "its features have no geometry: name a CSV file's coordinate columns with -oo "
           "X_POSSIBLE_NAMES=COLUMN -oo Y_POSSIBLE_NAMES=COLUMN (or a WKT column with -oo "
           "GEOM_POSSIBLE_NAMES=COLUMN)";
}

// The array fields that a KML file declares (<SimpleArrayField name="...">), which GDAL's KML
// readers do not read. Only the start of the file is looked at, where its schema is.
std::set<std::string> kmlArrayFields(const std::string& path) {
    constexpr std::size_t kSchemaBytes = 1 << 20;
    std::string file = path;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && EQUAL(path.substr(dot).c_str(), ".kmz"))
        file = "/vsizip/" + path + "/doc.kml";
    std::set<std::string> fields;
    VSILFILE* handle = VSIFOpenL(file.c_str(), "rb");
    if (handle == nullptr) return fields;
    std::string text(kSchemaBytes, '\0');
    text.resize(VSIFReadL(text.data(), 1, text.size(), handle));
    VSIFCloseL(handle);
    const std::string mark = "SimpleArrayField name=\"";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        at += mark.size();
        const std::size_t end = text.find('"', at);
        if (end == std::string::npos) break;
        fields.insert(text.substr(at, end - at));
    }
    return fields;
}

bool hasField(OGRLayer& layer, const std::string& field) {
    return fieldIndex(*layer.GetLayerDefn(), field) >= 0;
}

// "; the nearest is relativeHeight", or the list of properties when none is near.
std::string nearestProperty(const std::string& property) {
    const std::string nearest = nearestNames(property, knownProperties(), 1);
    if (!nearest.empty()) return "; the nearest is " + nearest;
    std::string all;
    for (const std::string& known : knownProperties()) all += (all.empty() ? "" : ", ") + known;
    return " (they are " + all + ")";
}

std::vector<std::string> fieldNamesOf(const std::vector<OGRLayer*>& layers) {
    std::vector<std::string> names;
    for (OGRLayer* layer : layers)
        for (int field = 0; field < layer->GetLayerDefn()->GetFieldCount(); ++field)
            names.emplace_back(layer->GetLayerDefn()->GetFieldDefn(field)->GetNameRef());
    return names;
}

// " (nearest: A, B, C)" among the fields of `layers`; "" when they have none.
std::string nearestFields(const std::string& field, const std::vector<OGRLayer*>& layers) {
    const std::string nearest = nearestNames(field, fieldNamesOf(layers));
    return nearest.empty() ? "" : " (nearest: " + nearest + ")";
}

// Adds "--id-field BEZEICHNUNG from BEZEICHNUN" to `cutNames` when the option's field is
// found under its shapefile name in the layer.
void noteCutOptionField(const OGRFeatureDefn& definition, const char* option,
                        const std::string& field, std::string& cutNames) {
    const int index = field.empty() ? -1 : fieldIndex(definition, field);
    if (index < 0) return;
    const char* found = definition.GetFieldDefn(index)->GetNameRef();
    if (EQUAL(found, field.c_str())) return;
    cutNames += (cutNames.empty() ? "" : ", ") + std::string(option) + " " + field +
                (cutNames.empty() ? " read from field " : " from ") + found;
}

}  // namespace

/// The layer being read and what the options make of its fields.
struct TargetSource::Layer {
    Layer(OGRLayer& l, bool prefixIds, const SourceOptions& options)
        : layer(l),
          idPrefix(prefixIds ? std::string(l.GetName()) + ":" : ""),
          properties(layerFields(*l.GetLayerDefn(), options.fields).properties),
          idField(options.idField.empty() ? -1 : fieldIndex(*l.GetLayerDefn(), options.idField)),
          nameField(fieldIndex(*l.GetLayerDefn(), options.nameField.value_or("name"))),
          conversion(l.GetSpatialRef()) {}

    OGRLayer& layer;
    const std::string idPrefix;                 ///< "LAYER:" when several layers are read
    const std::vector<std::string> properties;  ///< the property name of every field
    const int idField;                          ///< -1 for the feature ids
    const int nameField;                        ///< -1 when the layer has no name field
    const LonLatConversion conversion;
    std::int64_t position = 0;  ///< 0-based position of the next feature in the layer
    bool positionsConverted = false;  ///< a position property was converted and said so
};

TargetSource::TargetSource(const std::string& path, const SourceOptions& options)
    : name_(displayName(path)), options_(options), dataset_(openSource(path, options)) {
    layers_ = layersToRead(*dataset_, options_, name_);
    setWhere(layers_, options_.where);
    checkFields();
    noteFieldNames();
    if (!isStandardInput(path) && isKml(*dataset_)) arrayFields_ = kmlArrayFields(path);
}

void TargetSource::noteFieldNames() {
    for (OGRLayer* layer : layers_) {
        const LayerFields fields = layerFields(*layer->GetLayerDefn(), options_.fields);
        const std::string layerName = std::string("layer ") + layer->GetName() + ": ";
        std::string cutNames = fields.cutNames;
        noteCutOptionField(*layer->GetLayerDefn(), "--id-field", options_.idField, cutNames);
        noteCutOptionField(*layer->GetLayerDefn(), "--name-field",
                           options_.nameField.value_or(""), cutNames);
        if (!cutNames.empty()) notices_.push_back(layerName + cutNames);
        const std::string hint = noGeometryHint(*layer, isCsv(*dataset_));
        if (!hint.empty()) notices_.push_back(layerName + hint);
        if (!fields.lookAlikes.empty())
            notices_.push_back(layerName + "fields that look like properties are not read: " +
                               fields.lookAlikes + "; name them with --field PROPERTY=FIELD");
    }
}

TargetSource::~TargetSource() = default;

void TargetSource::checkFields() const {
    for (const std::string& map : options_.fields) {
        const std::string property = map.substr(0, map.find('='));
        const std::vector<std::string>& known = knownProperties();
        if (std::find(known.begin(), known.end(), property) == known.end())
            throw RunError("--field " + map + ": " + property + " is not a property of a target" +
                           nearestProperty(property));
    }
    for (OGRLayer* layer : layers_)
        if (!options_.idField.empty() && !hasField(*layer, options_.idField))
            throw RunError("--id-field " + options_.idField + ": layer " + layer->GetName() +
                           " of " + name_ + " has no such field" +
                           nearestFields(options_.idField, {layer}));
    auto inSomeLayer = [this](const std::string& field) {
        return std::any_of(layers_.begin(), layers_.end(),
                           [&field](OGRLayer* layer) { return hasField(*layer, field); });
    };
    if (options_.nameField && !inSomeLayer(*options_.nameField))
        throw RunError("--name-field " + *options_.nameField + ": no layer read from " + name_ +
                       " has such a field" + nearestFields(*options_.nameField, layers_));
    for (const std::string& map : options_.fields) {
        const std::string field = map.substr(map.find('=') + 1);
        if (!inSomeLayer(field))
            throw RunError("--field " + map + ": no layer read from " + name_ +
                           " has the field " + field + nearestFields(field, layers_));
    }
}

bool TargetSource::nextLayer() {
    layer_.reset();
    if (nextLayerIndex_ == layers_.size()) return false;
    OGRLayer& layer = *layers_[nextLayerIndex_++];
    try {
        layer_ = std::make_unique<Layer>(layer, layers_.size() > 1, options_);
    } catch (const std::runtime_error& error) {
        throw RunError("cannot read targets from " + name_ + ": layer " + layer.GetName() +
                       " cannot be converted to WGS84 longitude and latitude: " + error.what());
    }
    layer.ResetReading();
    return true;
}

InputTarget TargetSource::targetOf(const OGRFeature& feature) {
    Layer& layer = *layer_;
    InputTarget input;
    const GIntBig fid = feature.GetFID();
    input.id = layer.idPrefix + std::to_string(fid != OGRNullFID ? fid : layer.position);
    ++layer.position;
    if (layer.idField >= 0) {
        if (feature.IsFieldSetAndNotNull(layer.idField) &&
            !isBlank(feature.GetFieldAsString(layer.idField)))
            input.id = feature.GetFieldAsString(layer.idField);
        else
            input.failure = "its --id-field " + options_.idField + " has no value";
    }
    if (layer.nameField >= 0 && feature.IsFieldSetAndNotNull(layer.nameField))
        input.name = feature.GetFieldAsString(layer.nameField);
    std::string shapeFailure;
    input.target.shape() = shapeOf(feature.GetGeometryRef(), layer.conversion, shapeFailure);
    if (input.failure.empty()) input.failure = std::move(shapeFailure);
    if (input.failure.empty() && input.target.shape().vertices().empty())
        input.failure = "it has no geometry";
    input.target.properties() = featureProperties(feature, layer.properties);
    convertPositions(input);
    return input;
}

void TargetSource::convertPositions(InputTarget& input) {
    Layer& layer = *layer_;
    for (auto& [name, value] : input.target.properties()) {
        if (!isPositionProperty(name) || value.type() != Property::Type::DoubleList) continue;
        std::vector<double> position = value.getAsDoubles();
        const std::string given = value.getAsString();
        if (!layer.conversion.convertPosition(position)) continue;
        value = Property(std::move(position));
        if (layer.positionsConverted) continue;
        layer.positionsConverted = true;
        input.notes.push_back({name + " " + given + " is in " + layer.conversion.systemName() +
                                   ", the reference system of layer " + layer.layer.GetName() +
                                   ": converted to WGS84 longitude and latitude (as is every "
                                   "such position of the layer)",
                               ""});
    }
}

bool TargetSource::read(std::vector<InputTarget>& chunk, std::size_t count) {
    const std::size_t before = chunk.size();
    CPLErrorReset();
    while (chunk.size() - before < count) {
        if (!layer_ && !nextLayer()) break;
        OGRFeatureUniquePtr feature(layer_->layer.GetNextFeature());
        if (!feature) {
            checkNoReadError(name_);
            layer_.reset();
            continue;
        }
        chunk.push_back(targetOf(*feature));
    }
    checkNoReadError(name_);
    return chunk.size() > before;
}

std::int64_t TargetSource::featureCount() {
    std::int64_t total = 0;
    for (OGRLayer* layer : layers_) {
        const GIntBig count = layer->GetFeatureCount(TRUE);
        if (count < 0) return -1;
        total += count;
    }
    return total;
}

std::vector<InputTarget> readTargets(const std::string& path, const SourceOptions& options) {
    TargetSource source(path, options);
    std::vector<InputTarget> targets;
    while (source.read(targets, 4096)) {
    }
    return targets;
}

}  // namespace tq::cpl::msn
