#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/target/planned_target.h"

class GDALDriver;

namespace tq::cpl::msn {
struct PlannedSortie;
}

namespace tq::cpl::msn {

/// The OGR driver for the result: the one `format` names (-f), else the one that the extension
/// of `path` names (.geojson, .json, .kml, .kmz, .gpx, .gpkg, .csv, .fgb, ... and any
/// other extension that one vector driver able to create files declares), else GeoJSON when
/// `path` is empty (standard output). Throws RunError naming -f or the file when there is none.
/// For the ESRI Shapefile driver `path` names a folder that gets a shapefile per layer; it is
/// refused (RunError naming -o) when it is empty (standard output), ends in .shp, .dbf or .shz
/// (which holds one layer; .shp.zip names a zip of both), or is
/// an existing entry that folderRefusal() says may not be replaced.
GDALDriver& outputDriver(const std::string& path, const std::string& format);

/// True when the driver writes a folder of files (a shapefile per layer) rather than one file
/// at `path` (a zip of shapefiles, ".shp.zip", is one file).
bool writesFolder(GDALDriver& driver, const std::string& path);

/// True for the drivers that write each file through one handle (GeoJSON, CSV, KML, GPX, GML,
/// PGDUMP, ...) and do not all notice a failed write: their files go through checkedPath(),
/// which does.
bool writesThroughCheckedFiles(GDALDriver& driver);

/// True for the drivers that write their file from start to end, so that it can go to standard
/// output, a device or a pipe; the others need a file they can seek in (or a folder).
bool writesStreams(GDALDriver& driver);

/// True for the drivers known to report every failed write themselves (GeoPackage, SQLite,
/// FlatGeobuf, shapefiles, MapInfo, OpenFileGDB).
bool checksItsOwnWrites(GDALDriver& driver);

/// Creation options given on the command line, NAME=VALUE each; they win over the writer's own.
struct CreationOptions {
    std::vector<std::string> dataset;  ///< -dsco
    std::vector<std::string> layer;    ///< -lco
};

/// What the routes carry besides their own fields.
struct RouteContent {
    /// The terrain along each route: "minClearance" on the line (null unless the terrain under
    /// the whole route is known), "terrain" and "clearance" on each point (null where unknown).
    bool terrain = false;
    /// What the routes' altitudes are measured from. Formats whose altitudes are above mean sea
    /// level by definition (KML's absolute mode, GPX's elevations) get ellipsoid heights
    /// converted with the EGM96 geoid; the others keep them as they are.
    HeightReference altitudes = HeightReference::SeaLevel;
    /// The airframe's top speed (--max-speed), m/s: a route's "duration" is at its "uavSpeed"
    /// capped by it.
    std::optional<double> maxSpeed;
    /// -t_srs: the reference system the geometries are written in, as GDAL reads it (such as
    /// "EPSG:2056"); empty for WGS84 longitude and latitude. Refused for KML, KMZ and GPX, whose
    /// coordinates are WGS84 by definition.
    std::string srs;
    /// Open the dataset at the path (a copy of an existing one) and replace only the layers
    /// "routes" and "route_points" in it, in one transaction where the driver has them (as
    /// `ogr2ogr -update -overwrite` does), instead of creating a new one.
    bool update = false;
    /// Sorties are flown: each route's line gets "sortie" (its number; null for none), and the
    /// sorties are written by writeSortie().
    bool sorties = false;
    /// The flights are checked against obstacles: each route's line (and sortie's) gets
    /// "minConductorClearance", each point "conductorClearance" (metres to the nearest
    /// conductor or tower; null where none is within reach).
    bool obstacles = false;
};

/// The layers holding features in the existing dataset `path` of a format of several layers
/// (GeoPackage, KML, ...) other than the ones RouteSink writes; none when it does not exist or
/// GDAL cannot open it as vector data.
std::vector<std::string> otherLayers(const std::string& path);

/// Writes routes chunk by chunk as they are planned, in one dataset created with `driver`.
///
/// Per target that got a route, one LineString feature of the whole route ([lon, lat, alt])
/// with "target", "name" (the input's, when it has one), "searchParams" (null when the route
/// has none), "routeSpacing" (null when not set), "pointCount", "length" (metres along the
/// route on the ellipsoid), "duration" (seconds from its first point to its last by the time
/// model, at the target's "uavSpeed", 18 m/s when not set, capped by the top speed), "status"
/// ("ok", or the check its route failed: "terrain", "mission") and "reason" (the line that says
/// why; null when "ok"); then one Point feature per route point, in order, with "target", "seq"
/// (0-based), "kind" ("action" or "waypoint"), "actionType" (no value for plain waypoints),
/// "motionType" and "index". Lines and points share one layer "routes", except in GeoPackage
/// and SQLite, which hold them in the layers "routes" and "route_points". Every geometry keeps
/// its altitude (the layers are 3-D). GPX holds
/// each route once, as a <rte> named "target ID" whose points carry these fields as extensions
/// and the altitude in "ele". Numbers keep 17 significant digits where the format lets us say
/// so. Points whose position is not finite are written without geometry and left out of the
/// line. GeoJSON writers of GDAL before 3.8 store a text that looks like JSON as a JSON value, so
/// there "searchParams" is an object with the instruction's members; later ones keep it text.
///
/// Where the driver offers transactions (GeoPackage, SQLite, ...) everything is written in one
/// transaction, committed by finish() and rolled back when the sink is destroyed unfinished.
class RouteSink {
public:
    /// Creates the dataset at `path` (a file name, or /vsistdout/); `name` is what messages
    /// call it. Throws RunError naming it when it cannot be created.
    RouteSink(GDALDriver& driver, const std::string& path, const std::string& name,
              const CreationOptions& options = {}, const RouteContent& content = {});
    ~RouteSink();
    RouteSink(const RouteSink&) = delete;
    RouteSink& operator=(const RouteSink&) = delete;

    /// Measures the target's route (its length and duration) and builds the features of the
    /// route into its `features`. Safe to call from
    /// several threads at once for different targets, while write() runs too.
    void prepare(PlannedTarget& planned) const;
    /// Writes the prepared features of the chunk's targets that have a route, in chunk order.
    void write(std::vector<PlannedTarget>& chunk);
    /// Writes one sortie as a 3-D line of its whole flight, from launch to landing, with
    /// "sortie", "targets" (ids in order, separated by commas), "launch", "length" (metres),
    /// "duration" and "budget" (seconds) and "items": into a layer "sorties" beside the routes'
    /// where the format holds several (GeoPackage, SQLite, LIBKML, shapefiles), into the one
    /// layer where it holds one; not at all in KML and GPX, nor with -update.
    void writeSortie(const PlannedSortie& sortie);
    /// Commits the transaction, closes the dataset and checks that every write reached it.
    void finish();

private:
    class Layers;
    std::unique_ptr<Layers> layers_;
};

}  // namespace tq::cpl::msn
