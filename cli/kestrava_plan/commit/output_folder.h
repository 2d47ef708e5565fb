#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

// The rules for an output that is a folder of files (a shapefile per layer): which entries are
// ours, which existing folder may be replaced, and how folders of ours are removed.

/// True for the names of the files a folder of routes holds: the files the shapefile driver
/// writes (.shp, .shx, .dbf, .prj, .cpg, .qix) for the layers RouteSink writes ("routes",
/// "route_points", "sorties"). Any other name, "routes.tif" too, is someone else's.
bool isRouteFolderEntry(const std::string& name);

/// Why the folder output `path` may not be written: the name is no folder name (".", ".."),
/// it names something other than a folder, or a folder holding entries that this program does
/// not write (it is never replaced then). Nothing when it is absent or may be replaced.
std::optional<std::string> folderRefusal(const std::string& path);

/// The names of the entries in the folder `path` ("." and ".." left out); empty when it cannot
/// be read.
std::vector<std::string> folderEntries(const std::string& path);

/// Removes a temporary folder of this run with every file in it; quietly does nothing when it
/// is absent.
void removeTemporaryFolder(const std::string& path);

/// Removes the folder `path` if it holds only files of routes (an old output kept as a backup);
/// false, with everything left as it was, when it holds anything else or cannot be removed.
bool removeRouteFolder(const std::string& path);

}  // namespace tq::cpl::msn
