#include "cli/kestrava_plan/route_writer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/route_properties.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

struct FieldDefinition {
    const char* name;
    OGRFieldType type;
};

const FieldDefinition kLineFields[] = {{"target", OFTInteger64},
                                 {"searchParams", OFTString},
                                 {"routeSpacing", OFTReal},
                                 {"pointCount", OFTInteger}};
const FieldDefinition kPointFields[] = {{"target", OFTInteger64},   {"seq", OFTInteger},
                                  {"kind", OFTString},        {"actionType", OFTInteger},
                                  {"motionType", OFTInteger}, {"index", OFTInteger}};

// A layer and the indices of its fields by our names (a format may shorten the names).
struct OutputLayer {
    OGRLayer* layer = nullptr;
    std::map<std::string, int> fields;
};

// Where the lines and the points go; the same layer unless the format needs two.
struct OutputLayers {
    OutputLayer lines;
    OutputLayer points;
    bool separate = false;
};

// ---- Route points ----

bool hasFinitePosition(const Waypoint& point) {
    const Coordinate& p = point.position();
    return std::isfinite(p.longitude) && std::isfinite(p.latitude) && std::isfinite(p.altitude);
}

// ---- Driver options ----

bool offersOption(GDALDriver& driver, const char* listItem, const char* option) {
    const char* list = driver.GetMetadataItem(listItem);
    if (list == nullptr) return false;
    const std::string quoted = std::string("name='") + option + "'";
    const std::string doubleQuoted = std::string("name=\"") + option + "\"";
    return std::strstr(list, quoted.c_str()) != nullptr ||
           std::strstr(list, doubleQuoted.c_str()) != nullptr;
}

CPLStringList datasetOptions(GDALDriver& driver) {
    CPLStringList options;
    if (offersOption(driver, GDAL_DMD_CREATIONOPTIONLIST, "GPX_USE_EXTENSIONS"))
        options.SetNameValue("GPX_USE_EXTENSIONS", "YES");
    return options;
}

CPLStringList layerOptions(GDALDriver& driver) {
    CPLStringList options;
    if (offersOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "SIGNIFICANT_FIGURES"))
        options.SetNameValue("SIGNIFICANT_FIGURES", "17");
    // The search instruction is text: keep it a string, not a JSON object.
    if (offersOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "AUTODETECT_JSON_STRINGS"))
        options.SetNameValue("AUTODETECT_JSON_STRINGS", "NO");
    if (offersOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "GEOMETRY"))
        options.SetNameValue("GEOMETRY", "AS_WKT");
    return options;
}

// GPX keeps points (waypoints) and lines (routes) apart, points first.
bool needsSeparateLayers(GDALDriver& driver) { return EQUAL(driver.GetDescription(), "GPX"); }

// ---- Layers ----

[[noreturn]] void writeFailure(const std::string& name, const char* what) {
    const char* reason = CPLGetLastErrorMsg();
    throw RunError("cannot write " + name + ": " + what +
                   (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : ""));
}

template <std::size_t N>
void addFields(OutputLayer& output, const FieldDefinition (&fields)[N], const std::string& name) {
    for (const FieldDefinition& wanted : fields) {
        if (output.fields.count(wanted.name) != 0) continue;
        OGRFieldDefn field(wanted.name, wanted.type);
        if (output.layer->CreateField(&field) != OGRERR_NONE)
            writeFailure(name, (std::string("cannot create the field ") + wanted.name).c_str());
        output.fields[wanted.name] = output.layer->GetLayerDefn()->GetFieldCount() - 1;
    }
}

OutputLayer createLayer(GDALDataset& dataset, const char* layerName, OGRwkbGeometryType type,
                        GDALDriver& driver, const std::string& name) {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLStringList options = layerOptions(driver);
    OutputLayer output;
    output.layer = dataset.CreateLayer(layerName, &wgs84, type, options.List());
    if (output.layer == nullptr) writeFailure(name, "cannot create a layer");
    return output;
}

OutputLayers createLayers(GDALDataset& dataset, GDALDriver& driver, const std::string& name) {
    OutputLayers layers;
    layers.separate = needsSeparateLayers(driver);
    if (layers.separate) {
        layers.points = createLayer(dataset, "waypoints", wkbPoint25D, driver, name);
        layers.lines = createLayer(dataset, "routes", wkbLineString25D, driver, name);
        addFields(layers.points, kPointFields, name);
        addFields(layers.lines, kLineFields, name);
    } else {
        layers.lines = createLayer(dataset, "routes", wkbUnknown, driver, name);
        addFields(layers.lines, kLineFields, name);
        addFields(layers.lines, kPointFields, name);
        layers.points = layers.lines;
    }
    return layers;
}

// ---- Features ----

void setInteger(OGRFeature& feature, int field, std::optional<int> value) {
    if (value)
        feature.SetField(field, *value);
    else
        feature.SetFieldNull(field);
}

void addFeature(OutputLayer& output, OGRFeature& feature, const std::string& name) {
    if (output.layer->CreateFeature(&feature) != OGRERR_NONE)
        writeFailure(name, "cannot write a feature");
}

// Formats with a schema of their own (GPX) carry the altitude and a name in fields of theirs.
void setFormatField(OGRFeature& feature, const char* field, double value) {
    const int index = feature.GetFieldIndex(field);
    if (index >= 0) feature.SetField(index, value);
}

void setFormatField(OGRFeature& feature, const char* field, const std::string& value) {
    const int index = feature.GetFieldIndex(field);
    if (index >= 0) feature.SetField(index, value.c_str());
}

void writeLine(OutputLayer& output, const PlannedTarget& planned, const std::string& name) {
    OGRFeature feature(output.layer->GetLayerDefn());
    setFormatField(feature, "name", "target " + std::to_string(planned.id));
    const Route route = planned.plan.path();
    feature.SetField(output.fields.at("target"), static_cast<GIntBig>(planned.id));
    const std::optional<std::string> instruction =
        stringProperty(route.properties(), "searchParams");
    if (instruction)
        feature.SetField(output.fields.at("searchParams"), instruction->c_str());
    else
        feature.SetFieldNull(output.fields.at("searchParams"));
    const std::optional<double> spacing =
        doubleProperty(planned.target.properties(), "routeSpacing");
    if (spacing)
        feature.SetField(output.fields.at("routeSpacing"), *spacing);
    else
        feature.SetFieldNull(output.fields.at("routeSpacing"));
    feature.SetField(output.fields.at("pointCount"), route.count());
    auto line = std::make_unique<OGRLineString>();
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        if (hasFinitePosition(point)) line->addPoint(p.longitude, p.latitude, p.altitude);
    }
    feature.SetGeometryDirectly(line.release());
    addFeature(output, feature, name);
}

void writePoint(OutputLayer& output, std::int64_t target, int seq, const Waypoint& point,
                const std::string& name) {
    OGRFeature feature(output.layer->GetLayerDefn());
    Waypoint handle = point;  // a handle on the same record: its live map, not a copy
    const PropertyMap& properties = handle.properties();
    const bool action = isActionPoint(point);
    feature.SetField(output.fields.at("target"), static_cast<GIntBig>(target));
    feature.SetField(output.fields.at("seq"), seq);
    feature.SetField(output.fields.at("kind"), action ? "action" : "waypoint");
    setInteger(feature, output.fields.at("actionType"),
               action ? integerProperty(properties, "actionType") : std::nullopt);
    setInteger(feature, output.fields.at("motionType"), integerProperty(properties, "motionType"));
    setInteger(feature, output.fields.at("index"), integerProperty(properties, "index"));
    setFormatField(feature, "name", std::to_string(target) + "/" + std::to_string(seq));
    if (hasFinitePosition(point)) {
        const Coordinate& p = point.position();
        feature.SetGeometryDirectly(new OGRPoint(p.longitude, p.latitude, p.altitude));
        setFormatField(feature, "ele", p.altitude);
    }
    addFeature(output, feature, name);
}

void writePoints(OutputLayer& output, const PlannedTarget& planned, const std::string& name) {
    const Route route = planned.plan.path();
    int seq = 0;
    for (const Waypoint& point : route.waypoints())
        writePoint(output, planned.id, seq++, point, name);
}

void writeFeatures(OutputLayers& layers, const std::vector<PlannedTarget>& planned,
                   const std::string& name) {
    if (layers.separate) {
        for (const PlannedTarget& target : planned)
            if (target.succeeded()) writePoints(layers.points, target, name);
        for (const PlannedTarget& target : planned)
            if (target.succeeded()) writeLine(layers.lines, target, name);
        return;
    }
    for (const PlannedTarget& target : planned) {
        if (!target.succeeded()) continue;
        writeLine(layers.lines, target, name);
        writePoints(layers.points, target, name);
    }
}

// Creates the dataset at `path`, writes everything and closes it.
void writeDataset(const std::vector<PlannedTarget>& planned, GDALDriver& driver,
                  const std::string& path, const std::string& name) {
    CPLErrorReset();
    CPLStringList options = datasetOptions(driver);
    GDALDatasetUniquePtr dataset(driver.Create(path.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
    if (!dataset) writeFailure(name, "cannot create it");
    OutputLayers layers = createLayers(*dataset, driver, name);
    writeFeatures(layers, planned, name);
    dataset.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        writeFailure(name, "cannot finish it");
}

}  // namespace

void writeRoutes(const std::vector<PlannedTarget>& planned, GDALDriver& driver,
                 const OutputFile* file) {
    if (file == nullptr)
        writeDataset(planned, driver, "/vsistdout/", "standard output");
    else
        writeDataset(planned, driver, file->temporaryPath(), file->finalPath());
}

}  // namespace tq::cpl::msn
