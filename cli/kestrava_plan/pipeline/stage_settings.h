#pragma once

#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/sinks/gis/routes_output.h"
#include "cli/kestrava_plan/sinks/mission/mission_output.h"
#include "cli/kestrava_plan/sinks/picture/picture_output.h"
#include "cli/kestrava_plan/sorties/sortie_run.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

// Each stage's settings, made from the command line's options here and nowhere else.

/// How the flights are built: --home, the altitude reference, --max-speed, the climb and
/// descent rates.
FlightSettings flightSettings(const Options& options);

/// The sortie stage's settings for a run with --endurance: the budget, the launch sites (read
/// here, their missing heights from `ground` when given: heights above mean sea level), the
/// limits; the transit speed capped by --max-speed; one focal length a sortie for PX4.
SortieStageSettings sortieStageSettings(const Options& options,
                                        const TerrainModel* ground = nullptr);

/// How the decided sorties are made ready: the firmware, --max-mission-items, and `threads`.
SortieRunSettings sortieRunSettings(const Options& options, unsigned threads);

/// The routes' output: -o, -dsco, -lco, -update, and what the layers hold (the terrain with
/// --dem, the altitude reference, --max-speed, -t_srs, sorties with --endurance).
RoutesSettings routesSettings(const Options& options);

/// The mission files: --mission, --firmware, --home, the waylines' aircraft and payload, and
/// whether they are sorties' (--endurance).
/// One for each --mission pattern, in order: --firmware for the MAVLink ones, the aircraft
/// for the .kmz ones.
std::vector<MissionSettings> missionSettings(const Options& options);

/// The picture: --svg, --svg-max-panels, and whether the routes have terrain profiles (--dem).
PictureSettings pictureSettings(const Options& options);

}  // namespace tq::cpl::msn
