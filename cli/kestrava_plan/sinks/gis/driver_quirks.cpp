#include "cli/kestrava_plan/sinks/gis/driver_quirks.h"

#include <sys/stat.h>

#include <cstring>

#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/commit/descriptor_path.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"

namespace tq::cpl::msn {

bool offersOption(GDALDriver& driver, const char* listItem, const char* option) {
    const char* list = driver.GetMetadataItem(listItem);
    if (list == nullptr) return false;
    const std::string quoted = std::string("name='") + option + "'";
    const std::string doubleQuoted = std::string("name=\"") + option + "\"";
    return std::strstr(list, quoted.c_str()) != nullptr ||
           std::strstr(list, doubleQuoted.c_str()) != nullptr;
}

// The user's NAME=VALUE options over ours.
void addUserOptions(CPLStringList& options, const std::vector<std::string>& user) {
    for (const std::string& option : user) {
        const std::size_t equals = option.find('=');
        options.SetNameValue(option.substr(0, equals).c_str(), option.substr(equals + 1).c_str());
    }
}

// True when the driver is one of those named.
bool isOneOf(GDALDriver& driver, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (EQUAL(driver.GetDescription(), name)) return true;
    return false;
}

// The layers this writer makes, whatever the format.
bool isOurLayer(const std::string& name) {
    return name == "routes" || name == "route_points" || name == "sorties";
}

bool isShapefile(GDALDriver& driver) { return EQUAL(driver.GetDescription(), "ESRI Shapefile"); }

CPLStringList datasetOptions(GDALDriver& driver) {
    CPLStringList options;
    // Route altitudes are above mean sea level, not above the ground under them.
    if (offersOption(driver, GDAL_DMD_CREATIONOPTIONLIST, "AltitudeMode"))
        options.SetNameValue("AltitudeMode", "absolute");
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
    // CSV keeps its field types in a .csvt file beside it, so that it reads back typed.
    if (offersOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "CREATE_CSVT"))
        options.SetNameValue("CREATE_CSVT", "YES");
    // Field names as documented, not lower-cased (SQLite).
    if (offersOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "LAUNDER"))
        options.SetNameValue("LAUNDER", "NO");
    // GeoJSONSeq rounds coordinates to 7 decimals (about 1 cm) unless told otherwise.
    if (EQUAL(driver.GetDescription(), "GeoJSONSeq"))
        options.SetNameValue("COORDINATE_PRECISION", "15");
    // A shapefile's text is recoded to Latin-1 unless told it is UTF-8 (then its .cpg says so).
    // Its fields are not resized at the end (RESIZE=YES): that takes four times as long as the
    // writing (1.1 million points: 49 s instead of 10 s) for files a third the size.
    if (isShapefile(driver)) options.SetNameValue("ENCODING", "UTF-8");
    return options;
}

bool writesInOrder(GDALDriver& driver) { return writesThroughCheckedFiles(driver); }

// Drivers whose files are XML documents.
bool writesXml(GDALDriver& driver) { return isOneOf(driver, {"KML", "LIBKML", "GPX", "GML"}); }

// Drivers whose altitudes are above mean sea level by definition.
bool altitudesAboveSeaLevel(GDALDriver& driver) {
    return isOneOf(driver, {"KML", "LIBKML", "GPX"});
}

// Drivers whose features have a name of the format's own, which viewers show.
bool namesItsFeatures(GDALDriver& driver) {
    return isOneOf(driver, {"KML", "LIBKML", "GPX"});
}

Layout layoutFor(GDALDriver& driver) {
    const char* name = driver.GetDescription();
    if (EQUAL(name, "GPX")) return Layout::RoutePoints;
    // GDAL's KML writer ends a layer when the next one begins.
    if (EQUAL(name, "KML")) return Layout::Spooled;
    // LIBKML builds its document in memory, so its layers can take features in turn.
    for (const char* twoLayers : {"GPKG", "SQLite", "LIBKML", "ESRI Shapefile"})
        if (EQUAL(name, twoLayers)) return Layout::TwoLayers;
    return Layout::Mixed;
}

// The field through which LIBKML gives a geometry its <altitudeMode>.
const char* libkmlAltitudeModeField() {
    return CPLGetConfigOption("LIBKML_ALTITUDEMODE_FIELD", "altitudeMode");
}

// An open descriptor, a device or a pipe: written in order, with no room beside it.
bool isStream(const std::string& path) {
    if (descriptorOf(path) >= 0) return true;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

std::vector<std::string> otherLayers(const std::string& path) {
    std::vector<std::string> others;
    const CPLErrorStateBackuper keep;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    CPLPopErrorHandler();
    GDALDriver* driver = dataset ? dataset->GetDriver() : nullptr;
    if (driver == nullptr || driver->GetMetadataItem("DCAP_MULTIPLE_VECTOR_LAYERS") == nullptr)
        return others;
    // An empty layer is no one's data: GPX files have all five of theirs, used or not.
    for (int i = 0; i < dataset->GetLayerCount(); ++i) {
        OGRLayer& layer = *dataset->GetLayer(i);
        layer.ResetReading();
        const OGRFeatureUniquePtr first(layer.GetNextFeature());
        if (!isOurLayer(layer.GetName()) && first) others.push_back(layer.GetName());
    }
    return others;
}

bool writesThroughCheckedFiles(GDALDriver& driver) {
    return isOneOf(driver, {"GeoJSON", "GeoJSONSeq", "CSV", "KML", "LIBKML", "GPX", "GML",
                            "PGDUMP", "JML", "ODS", "XLSX", "PDF", "MapML", "GeoRSS"});
}

bool writesStreams(GDALDriver& driver) {
    return isOneOf(driver, {"GeoJSON", "GeoJSONSeq", "CSV", "KML", "LIBKML", "GPX", "GML",
                            "PGDUMP", "JML", "MapML", "GeoRSS"});
}

bool checksItsOwnWrites(GDALDriver& driver) {
    return isOneOf(driver, {"GPKG", "SQLite", "FlatGeobuf", "ESRI Shapefile", "MapInfo File",
                            "OpenFileGDB"});
}

}  // namespace tq::cpl::msn
