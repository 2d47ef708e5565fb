#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/output_file.h"
#include "cli/kestrava_plan/planning.h"

class GDALDriver;

namespace tq::cpl::msn {

/// The OGR driver for the result: the one `format` names (-f), else the one that the extension
/// of `path` names (.geojson, .json, .kml, .kmz, .gpx, .gpkg, .csv, .fgb, ... and any
/// other extension that one vector driver able to create files declares), else GeoJSON when
/// `path` is empty (standard output). Throws RunError naming -f or the file when there is none.
GDALDriver& outputDriver(const std::string& path, const std::string& format);

/// Writes the routes of the targets that have one, in the schema below, with `driver` to the
/// temporary name of `file` (the caller commits it), or to standard output when `file` is null.
/// Throws RunError naming the file when it cannot be written.
///
/// Per target, one LineString feature of the whole route ([lon, lat, alt]) with "target",
/// "searchParams" (null when the route has none), "routeSpacing" (null when not set) and
/// "pointCount"; then one Point feature per route point, in order, with "target", "seq"
/// (0-based), "kind" ("action" or "waypoint"), "actionType" (null for plain waypoints),
/// "motionType" and "index". Formats that hold one geometry type per layer get the points and
/// the lines in two layers. Numbers keep 17 significant digits where the format lets us say so.
/// Points whose position is not finite are written without geometry and left out of the line.
/// GeoJSON writers of GDAL before 3.8 store a text that looks like JSON as a JSON value, so there
/// "searchParams" is an object with the instruction's members; later ones keep it text.
void writeRoutes(const std::vector<PlannedTarget>& planned, GDALDriver& driver,
                 const OutputFile* file);

}  // namespace tq::cpl::msn
