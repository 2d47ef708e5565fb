#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gdal_priv.h>

namespace tq::cpl::msn {

// How each OGR driver is asked for the routes: its creation options, the layout of its layers,
// and what it does with altitudes, names and streams.

/// True when the driver's creation option list `listItem` offers `option`.
bool offersOption(GDALDriver& driver, const char* listItem, const char* option);
/// Sets the user's NAME=VALUE options over ours.
void addUserOptions(CPLStringList& options, const std::vector<std::string>& user);
/// True when the driver is one of those named.
bool isOneOf(GDALDriver& driver, std::initializer_list<const char*> names);
/// The layers this writer makes, whatever the format: "routes", "route_points", "sorties".
bool isOurLayer(const std::string& name);
/// True for the ESRI Shapefile driver.
bool isShapefile(GDALDriver& driver);
/// The dataset creation options the program chooses for the driver.
CPLStringList datasetOptions(GDALDriver& driver);
/// The layer creation options the program chooses for the driver.
CPLStringList layerOptions(GDALDriver& driver);
/// True when the driver writes its file in order, front to back.
bool writesInOrder(GDALDriver& driver);
/// Drivers whose files are XML documents.
bool writesXml(GDALDriver& driver);
/// Drivers whose altitudes are above mean sea level by definition.
bool altitudesAboveSeaLevel(GDALDriver& driver);
/// Drivers whose features have a name of the format's own, which viewers show.
bool namesItsFeatures(GDALDriver& driver);

/// How a format holds the routes.
enum class Layout {
    Mixed,        ///< lines and points in one layer "routes"
    RoutePoints,  ///< GPX: each route a <rte> of its points, through its "route_points" layer
    TwoLayers,    ///< "routes" (lines) and "route_points" (points), written in turn
    Spooled       ///< like TwoLayers, the points kept aside until the lines are all written
};
/// The layout of the routes in the driver's format.
Layout layoutFor(GDALDriver& driver);

/// The field through which LIBKML gives a geometry its <altitudeMode>.
const char* libkmlAltitudeModeField();

/// An open descriptor, a device or a pipe: written in order, with no room beside it.
bool isStream(const std::string& path);

}  // namespace tq::cpl::msn
