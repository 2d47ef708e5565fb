#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include <gdal_priv.h>

#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// Extensions that several drivers claim, and the ones we mean by them.
const std::map<std::string, std::string> kPreferredDrivers = {{"csv", "CSV"},
                                                              {"fgb", "FlatGeobuf"},
                                                              {"geojson", "GeoJSON"},
                                                              {"geojsonl", "GeoJSONSeq"},
                                                              {"geojsons", "GeoJSONSeq"},
                                                              {"gml", "GML"},
                                                              {"gpkg", "GPKG"},
                                                              {"gpx", "GPX"},
                                                              {"json", "GeoJSON"},
                                                              {"kml", "KML"},
                                                              {"kmz", "LIBKML"},
                                                              {"sqlite", "SQLite"}};

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool canCreateVector(GDALDriver& driver) {
    return driver.GetMetadataItem(GDAL_DCAP_VECTOR) != nullptr &&
           driver.GetMetadataItem(GDAL_DCAP_CREATE) != nullptr;
}

bool declaresExtension(GDALDriver& driver, const std::string& extension) {
    const char* list = driver.GetMetadataItem(GDAL_DMD_EXTENSIONS);
    if (list == nullptr) return false;
    const CPLStringList extensions(CSLTokenizeString(list));
    return extensions.FindString(extension.c_str()) >= 0;
}

// The first vector driver able to create files that declares the extension; null if none.
// Drivers that also handle rasters are tried only after the pure vector ones.
GDALDriver* driverDeclaring(const std::string& extension) {
    GDALDriverManager& drivers = *GetGDALDriverManager();
    for (const bool rasterToo : {false, true}) {
        for (int i = 0; i < drivers.GetDriverCount(); ++i) {
            GDALDriver& driver = *drivers.GetDriver(i);
            const bool raster = driver.GetMetadataItem(GDAL_DCAP_RASTER) != nullptr;
            if (raster == rasterToo && canCreateVector(driver) &&
                declaresExtension(driver, extension))
                return &driver;
        }
    }
    return nullptr;
}

GDALDriver* driverForExtension(const std::string& extension) {
    const auto preferred = kPreferredDrivers.find(extension);
    if (preferred != kPreferredDrivers.end()) {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(preferred->second.c_str());
        if (driver != nullptr && canCreateVector(*driver)) return driver;
    }
    return driverDeclaring(extension);
}

GDALDriver& namedDriver(const std::string& format) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.c_str());
    if (driver == nullptr) throw RunError("-f " + format + ": GDAL has no driver of that name");
    if (!canCreateVector(*driver))
        throw RunError("-f " + format + ": that driver cannot write vector data");
    return *driver;
}

bool isShapefileDriver(GDALDriver& driver) {
    return EQUAL(driver.GetDescription(), "ESRI Shapefile");
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A zip of shapefiles (".shp.zip"), which is one file.
bool isShapefileZip(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return endsWith(lower, ".shp.zip");
}

// A shapefile holds one geometry type, and the routes are lines and points: they go into a
// folder of two shapefiles, which replaces only a folder of such files, or into a zip of both.
void checkShapefileFolder(const std::string& path) {
    if (isShapefileZip(path)) return;
    if (lowerExtension(path) == "shz")
        throw RunError("-o " + path + ": a .shz file holds one shapefile, and the routes are "
                       "lines and points; name a .shp.zip file to get both in one zip");
    if (path.empty())
        throw RunError("-f ESRI Shapefile: a folder of shapefiles cannot go to standard output; "
                       "name the folder with -o");
    const std::string extension = lowerExtension(path);
    if (extension == "shp" || extension == "dbf")
        throw RunError("-o " + path + ": a shapefile holds one geometry type, and the routes are "
                       "lines and points; name a folder (-f \"ESRI Shapefile\" -o FOLDER) to get "
                       "routes.shp and route_points.shp in it, or write a GeoPackage (.gpkg)");
    if (const std::optional<std::string> refusal = folderRefusal(path))
        throw RunError("-o " + path + ": " + *refusal);
}

}  // namespace

bool writesFolder(GDALDriver& driver, const std::string& path) {
    return isShapefileDriver(driver) && !isShapefileZip(path);
}

GDALDriver& outputDriver(const std::string& path, const std::string& format) {
    GDALDriver* driver = nullptr;
    if (!format.empty()) {
        driver = &namedDriver(format);
    } else if (path.empty()) {
        driver = &namedDriver("GeoJSON");
    } else if (isShapefileZip(path)) {
        driver = &namedDriver("ESRI Shapefile");
    } else {
        const std::string extension = lowerExtension(path);
        driver = extension.empty() ? nullptr : driverForExtension(extension);
    }
    if (driver == nullptr)
        throw RunError("-o " + path + ": no output format for the extension of that file " +
                       "name; name one with -f");
    // A driver whose failed writes nobody would notice could replace a file with a truncated one
    // and report success.
    if (!writesThroughCheckedFiles(*driver) && !checksItsOwnWrites(*driver))
        throw RunError(std::string("-f ") + driver->GetDescription() +
                       ": this program cannot check that the writes of that format reach the "
                       "disk, so it does not write it; choose GPKG, GeoJSON, FlatGeobuf, CSV, KML, "
                       "GML, GPX, ESRI Shapefile or another format the README lists");
    if (isShapefileDriver(*driver)) checkShapefileFolder(path);
    return *driver;
}

}  // namespace tq::cpl::msn
