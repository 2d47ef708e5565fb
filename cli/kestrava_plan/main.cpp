// kestrava-plan: a command-line host for the Kestrava planner plug-in. It loads the plug-ins
// with dlopen, calls their registration functions, plans every target of the input through the
// driver "Kestrava" and writes the routes (and a picture of them).
//
// Exit codes: 0 when every target got a route; 1 when some target got an empty route or its
// re-planning threw (each reported as "target ID: reason"; the others are still planned and
// written); 2 for a usage error, an unreadable input, a missing plug-in or driver, or an
// output that cannot be written (nothing is written or replaced then).

#include <cstdio>
#include <exception>
#include <optional>

#include <gdal_priv.h>

#include "cli/kestrava_plan/log_handler.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/output_file.h"
#include "cli/kestrava_plan/planning.h"
#include "cli/kestrava_plan/plugin_loader.h"
#include "cli/kestrava_plan/route_svg.h"
#include "cli/kestrava_plan/route_writer.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/target_reader.h"

namespace tq::cpl::msn {
namespace {

// Extra plug-ins first, so that their drivers win over the defaults of the same name.
std::vector<PluginLibrary> pluginsToLoad(const Options& options, const char* argv0) {
    std::vector<PluginLibrary> plugins;
    for (const std::string& argument : options.plugins)
        plugins.push_back(parsePluginArgument(argument));
    if (options.defaultPlugins)
        for (PluginLibrary& plugin : defaultPlugins(programDirectory(argv0)))
            plugins.push_back(std::move(plugin));
    return plugins;
}

// Reports every failed target on standard error; true when there was one.
bool reportFailures(const std::vector<PlannedTarget>& planned) {
    bool failed = false;
    for (const PlannedTarget& target : planned) {
        if (target.succeeded()) continue;
        std::fprintf(stderr, "target %lld: %s\n", static_cast<long long>(target.id),
                     target.failure.c_str());
        failed = true;
    }
    return failed;
}

// Writes the routes and the picture under temporary names, then puts both into place.
void writeOutputs(const std::vector<PlannedTarget>& planned, GDALDriver& driver,
                  const Options& options) {
    std::optional<OutputFile> routes;
    std::optional<OutputFile> picture;
    if (!options.output.empty()) routes.emplace(options.output);
    if (!options.svg.empty()) picture.emplace(options.svg);
    // The picture first: the routes may go to standard output, which cannot be taken back.
    if (picture) writeSvg(planned, *picture);
    writeRoutes(planned, driver, routes ? &*routes : nullptr);
    if (routes) routes->commit();
    if (picture) picture->commit();
}

int run(const Options& options, const char* argv0) {
    installLogHandler(options.verbose);
    GDALAllRegister();
    GDALDriver& driver = outputDriver(options.output, options.format);
    for (const PluginLibrary& plugin : pluginsToLoad(options, argv0)) loadPlugin(plugin);
    const PlannerDriver& kestrava = kestravaDriver();
    std::vector<PlannedTarget> planned =
        planTargets(kestrava, readTargets(options.targets), options.orbitRadius);
    const bool failed = reportFailures(planned);
    writeOutputs(planned, driver, options);
    return failed ? 1 : 0;
}

int fail(const char* message) {
    std::fprintf(stderr, "kestrava-plan: %s\n", message);
    return 2;
}

}  // namespace
}  // namespace tq::cpl::msn

int main(int argc, char** argv) {
    using namespace tq::cpl::msn;
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.options) return parsed.exitCode;
    try {
        return run(*parsed.options, argc > 0 ? argv[0] : nullptr);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
