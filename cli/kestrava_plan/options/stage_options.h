#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "cli/kestrava_plan/options.h"

namespace tq::cpl::msn {

/// -l, -oo, -where, --field, --id-field, --name-field: how the targets are read.
void addSourceOptions(CLI::App& app, SourceOptions& source);
/// --mission, --firmware, --home, --altitude-reference, --max-speed: the missions' options.
void addMissionOptions(CLI::App& app, Options& options);
/// --aircraft, --payload, --payload-position: the .kmz waylines' options.
void addWaylineOptions(CLI::App& app, Options& options);
/// The options of one kind of mission file given for the other, or a camera that the aircraft
/// cannot carry: a usage error, or "" for none.
std::string missionKindProblem(const CLI::App& app, Options& options);
/// --dem, --dem-reference, --min-clearance: the terrain check's options.
void addTerrainOptions(CLI::App& app, Options& options);
/// --endurance and the options that shape sorties.
void addSortieOptions(CLI::App& app, SortieOptions& sorties);
/// "--endurance is in seconds: 25 min is 1500" for an endurance under 5 minutes, said once
/// rather than a failure of every target; "" otherwise.
std::string enduranceHint(const SortieOptions& sorties);

}  // namespace tq::cpl::msn
