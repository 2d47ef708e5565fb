#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

class PlannerDriver;

/// A plug-in library and the registration functions to call in it.
struct PluginLibrary {
    std::string path;                    ///< the shared library to dlopen
    std::vector<std::string> functions;  ///< exported extern "C" void() functions, in order
};

/// Reads a --plugin argument "PATH[:FUNCTION[,FUNCTION...]]". Without FUNCTION the function is
/// Register_<Name> for a library file lib<Name>.so (or <Name>.so); see loadPlugin for the case
/// of its first letter. Throws RunError for an empty path or function name.
PluginLibrary parsePluginArgument(const std::string& argument);

/// The default plug-ins, found in `directory`: the Kestrava plug-in (Register_Kestrava) and the
/// stand-in sibling planners (Register_Dovetail, Register_Quillon).
std::vector<PluginLibrary> defaultPlugins(const std::string& directory);

/// The directory that holds the running program, with a trailing '/'.
std::string programDirectory(const char* argv0);

/// dlopens the library (kept loaded for the life of the process: the drivers it registers point
/// into it) and calls its registration functions in order. A function named by the default
/// Register_<Name> rule is also looked up with the first letter of Name in upper case.
/// Throws RunError naming the library when it cannot be loaded or a function is missing.
void loadPlugin(const PluginLibrary& plugin);

/// The registered driver "Kestrava" with a re-plan entry; throws RunError when there is none.
PlannerDriver& kestravaDriver();

/// What loading `plugins` reads: each one's library.
StagePaths pluginPaths(const std::vector<PluginLibrary>& plugins);

}  // namespace tq::cpl::msn
