/*
 * Registers the options of the terrain check, which --dem turns on; it is added first because the
 * other two look it up by name in needs().
 */
#include "cli/kestrava_plan/options/stage_options.h"

#include "cli/kestrava_plan/options/option_checks.h"

namespace tq::cpl::msn {

void addTerrainOptions(CLI::App& app, Options& options) {
    app.add_option("--dem", options.dem,
                   "Check every route against this digital elevation model: any raster GDAL "
                   "reads, in any reference system; a target whose route comes closer to the "
                   "terrain than --min-clearance, or leaves the raster, fails")
        ->type_name("FILE");
    // The match is exact, so "MSL" is refused.
    app.add_option("--dem-reference", options.demReference,
                   "What the raster's heights are measured from: msl (default) or ellipsoid; "
                   "converted with the EGM96 geoid when it differs from --altitude-reference")
        ->type_name("REFERENCE")
        ->check(CLI::IsMember({"msl", "ellipsoid"}))
        ->needs("--dem");
    // 0 is accepted and a negative number refused. The default in the help text is not set here,
    // so changing one means changing the other.
    app.add_option("--min-clearance", options.minClearance,
                   "The least height above the terrain anywhere on a route, in metres "
                   "(default 30)")
        ->type_name("METRES")
        ->check(metres())
        ->needs("--dem");
}

}  // namespace tq::cpl::msn
