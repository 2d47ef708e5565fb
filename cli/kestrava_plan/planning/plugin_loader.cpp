#include "cli/kestrava_plan/planning/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "cli/kestrava_plan/run_error.h"
#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

using RegisterFunction = void (*)();

const char* const kDefaultPrefix = "Register_";

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "Name" from "libName.so", "libName.so.1" or "Name.so"; the whole file name otherwise.
std::string libraryName(const std::string& path) {
    std::string name = fileName(path);
    if (name.compare(0, 3, "lib") == 0 && name.size() > 3) name.erase(0, 3);
    const std::size_t so = name.find(".so");
    if (so != std::string::npos && so > 0) name.erase(so);
    return name;
}

std::vector<std::string> splitFunctions(const std::string& list, const std::string& argument) {
    std::vector<std::string> functions;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string function = list.substr(start, comma - start);
        if (function.empty())
            throw RunError("--plugin " + argument + ": empty registration function name");
        functions.push_back(function);
        if (comma == std::string::npos) return functions;
        start = comma + 1;
    }
}

RegisterFunction findFunction(void* library, const std::string& name) {
    dlerror();
    return reinterpret_cast<RegisterFunction>(dlsym(library, name.c_str()));
}

// The function itself, or for a default Register_<name> also Register_<Name>.
RegisterFunction findRegistration(void* library, const std::string& name) {
    if (RegisterFunction function = findFunction(library, name)) return function;
    const std::size_t first = std::char_traits<char>::length(kDefaultPrefix);
    if (name.compare(0, first, kDefaultPrefix) != 0 || name.size() <= first) return nullptr;
    std::string capitalised = name;
    capitalised[first] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[first])));
    return capitalised == name ? nullptr : findFunction(library, capitalised);
}

}  // namespace

PluginLibrary parsePluginArgument(const std::string& argument) {
    // The function list follows the last ':' that comes after the last '/'.
    const std::size_t slash = argument.find_last_of('/');
    const std::size_t colon = argument.find_last_of(':');
    const bool hasFunctions =
        colon != std::string::npos && (slash == std::string::npos || colon > slash);
    PluginLibrary plugin;
    plugin.path = hasFunctions ? argument.substr(0, colon) : argument;
    if (plugin.path.empty()) throw RunError("--plugin " + argument + ": empty library path");
    if (hasFunctions)
        plugin.functions = splitFunctions(argument.substr(colon + 1), argument);
    else
        plugin.functions = {kDefaultPrefix + libraryName(plugin.path)};
    return plugin;
}

std::vector<PluginLibrary> defaultPlugins(const std::string& directory) {
    return {{directory + "libkestrava.so", {"Register_Kestrava"}},
            {directory + "libkestrava_siblings.so", {"Register_Dovetail", "Register_Quillon"}}};
}

std::string programDirectory(const char* argv0) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length))
                                  : std::string(argv0 != nullptr ? argv0 : "");
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void loadPlugin(const PluginLibrary& plugin) {
    void* library = dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw RunError("cannot load plug-in " + plugin.path + ": " +
                       (reason != nullptr ? reason : "unknown reason"));
    }
    for (const std::string& name : plugin.functions) {
        RegisterFunction function = findRegistration(library, name);
        if (function == nullptr)
            throw RunError("plug-in " + plugin.path + " exports no registration function " + name);
        function();
    }
}

PlannerDriver& kestravaDriver() {
    PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    if (driver == nullptr)
        throw RunError("no planner driver \"Kestrava\" is registered by the loaded plug-ins");
    if (driver->callback == nullptr)
        throw RunError("the planner driver \"Kestrava\" has no re-plan entry");
    return *driver;
}

StagePaths pluginPaths(const std::vector<PluginLibrary>& plugins) {
    StagePaths paths;
    for (const PluginLibrary& plugin : plugins)
        paths.reads.push_back({plugin.path, "--plugin", "a plug-in"});
    return paths;
}

}  // namespace tq::cpl::msn
