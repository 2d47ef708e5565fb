#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/obstacles/flight_fence.h"
#include "cli/kestrava_plan/obstacles/obstacle_settings.h"
#include "cli/kestrava_plan/sorties/sortie_options.h"
#include "cli/kestrava_plan/source/source_options.h"

namespace tq::cpl::msn {

/// What the command line asks for.
struct Options {
    std::string targets;                ///< the input vector source (any OGR source; "-" for stdin)
    SourceOptions source;               ///< -l, -oo, -where, --field, --id-field, --name-field
    std::string output;                 ///< -o: the result file; empty for standard output
    std::string format;                 ///< -f: an OGR driver name; empty to go by extension
    std::vector<std::string> datasetOptions;  ///< -dsco NAME=VALUE, for the routes' driver
    std::vector<std::string> layerOptions;    ///< -lco NAME=VALUE, for the routes' layers
    bool update = false;                ///< -update: replace our layers in an existing dataset
    std::string targetSrs;              ///< -t_srs: the routes' reference system; empty for WGS84
    std::string svg;                    ///< --svg: the picture file; empty for none
    std::optional<double> orbitRadius;  ///< --orbit-radius in metres; unset keeps the host's
    double maxTowerDistance = 5000.0;   ///< --max-tower-distance in metres
    double maxRoutePoints = 100000.0;   ///< --max-route-points: points of one target's route
    double maxRouteLength = 200000.0;   ///< --max-route-length: metres of one target's route
    double maxHeight = 500.0;  ///< --max-height: the highest relativeHeight, metres above the datum
    std::vector<std::string> plugins;   ///< --plugin PATH[:FUNCTION[,FUNCTION...]], in order
    bool defaultPlugins = true;         ///< false with --no-default-plugins
    bool verbose = false;               ///< -v: show every log line of the plug-ins
    unsigned jobs = 0;                  ///< -j: planning threads; 0 for one per core
    bool progress = false;              ///< --progress: a progress bar even when not a terminal
    bool quiet = false;                 ///< -q: no progress bar
    std::size_t svgMaxPanels = 100;     ///< --svg-max-panels: route panels in the picture
    /// --mission: the patterns of mission files, in the order given; empty for none.
    std::vector<std::string> missions;
    std::string firmware = "ardupilot";  ///< --firmware: "ardupilot" or "px4"
    /// --home: longitude, latitude and optionally altitude; empty for each target's anchor.
    std::vector<double> home;
    std::string altitudeReference = "msl";  ///< --altitude-reference: "msl" or "ellipsoid"
    /// --max-speed: the airframe's top speed in metres per second; unset for no limit.
    std::optional<double> maxSpeed;
    /// What sets maxSpeed, as messages name it: "--max-speed", or an aircraft's top speed.
    std::string maxSpeedSource = "--max-speed";
    std::string aircraft = "m350";  ///< --aircraft: the DJI aircraft of .kmz waylines
    std::string payload;            ///< --payload: its camera; empty for the aircraft's default
    int payloadPosition = 0;        ///< --payload-position: 0, 1 or 2
    ObstacleSettings obstacles;         ///< --conductors ... --no-fly-layer
    FenceSettings fence;                ///< --fence-margin, --max-fence-points
    std::string dem;                    ///< --dem: the elevation raster; empty for none
    std::string demReference = "msl";   ///< --dem-reference: "msl" or "ellipsoid"
    double minClearance = 30.0;         ///< --min-clearance: metres above the terrain
    SortieOptions sorties;              ///< --endurance and the options that shape sorties
};

/// The outcome of parsing: either options to run with, or an exit code to leave with at once
/// (0 after --help or --version, 2 after a usage error, whose message is already printed).
struct ParsedCommandLine {
    std::optional<Options> options;
    int exitCode = 0;
};

/// Parses the command line. Prints help, version or a one-line usage error itself.
ParsedCommandLine parseCommandLine(int argc, char** argv);

}  // namespace tq::cpl::msn
