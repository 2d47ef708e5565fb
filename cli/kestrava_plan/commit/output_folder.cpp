#include "cli/kestrava_plan/commit/output_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace tq::cpl::msn {
namespace {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isRouteFolderEntry(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    const std::string layer = name.substr(0, dot);
    const std::string extension = name.substr(dot + 1);
    const bool ourLayer = layer == "routes" || layer == "route_points" || layer == "sorties";
    // The files GDAL's shapefile driver writes for a layer: a spatial index (.qix) only on
    // request; .sbn and .sbx are read, never written.
    const bool driverFile = extension == "shp" || extension == "shx" || extension == "dbf" ||
                            extension == "prj" || extension == "cpg" || extension == "qix";
    return ourLayer && driverFile;
}

std::optional<std::string> folderRefusal(const std::string& path) {
    const std::string name = lastComponent(path);
    if (name.empty() || name == "." || name == "..")
        return "name the folder of shapefiles itself, not " + (path.empty() ? "\"\"" : path);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode))
        return "that is not a folder; a folder of shapefiles is written there";
    for (const std::string& entry : folderEntries(path))
        if (!isRouteFolderEntry(entry) || !isRegularFile(path + "/" + entry))
            return "the folder holds " + entry +
                   ", which this program does not write; it is replaced only when it holds "
                   "nothing but the shapefiles of routes, route_points and sorties";
    return std::nullopt;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

void removeTemporaryFolder(const std::string& path) {
    for (const std::string& entry : folderEntries(path)) std::remove((path + "/" + entry).c_str());
    rmdir(path.c_str());
}

bool removeRouteFolder(const std::string& path) {
    const std::vector<std::string> entries = folderEntries(path);
    for (const std::string& entry : entries)
        if (!isRouteFolderEntry(entry) || !isRegularFile(path + "/" + entry)) return false;
    for (const std::string& entry : entries) unlink((path + "/" + entry).c_str());
    return rmdir(path.c_str()) == 0;
}

}  // namespace tq::cpl::msn
