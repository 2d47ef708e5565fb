/*
 * Declares the options for mission files and DJI waylines, and checks after parsing that they suit
 * each other. The extension of each --mission pattern decides its kind: .kmz is a wayline, and
 * whatever else is given counts as MAVLink. missionKindProblem relies on the parser having already
 * held names to the aircraft and payload tables and having enforced that the dependent options
 * come with --mission. It returns the first problem as text, or an empty string after settling the
 * payload and top speed for waylines.
 */
#include "cli/kestrava_plan/options/stage_options.h"

#include <algorithm>

#include "cli/kestrava_plan/sinks/wayline/dji_models.h"
#include "cli/kestrava_plan/options/option_checks.h"

namespace tq::cpl::msn {

namespace {

// The --aircraft check is built from the same table that findAircraft searches, so a name that
// passes the check can be found later.
std::vector<std::string> aircraftNames() {
    std::vector<std::string> names;
    for (const DjiAircraft& aircraft : djiAircraft()) names.emplace_back(aircraft.name);
    return names;
}

std::vector<std::string> payloadNames() {
    std::vector<std::string> names;
    for (const DjiPayload& payload : djiPayloads()) names.emplace_back(payload.name);
    return names;
}

bool namesWaylines(const std::string& pattern) {
    const std::string extension = ".kmz";
    // Without this test the subtraction below would wrap around for a pattern shorter than the
    // extension.
    if (pattern.size() < extension.size()) return false;
    std::string tail = pattern.substr(pattern.size() - extension.size());
    // Case does not matter: "out/{id}.KMZ" is a wayline too.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == extension;
}

}  // namespace

// Must run before addWaylineOptions: needs("--mission") looks the option up by name at once, and
// CLI11 throws if it is not declared yet. For the same reason --mission comes first in here.
void addMissionOptions(CLI::App& app, Options& options) {
    app.add_option("--mission", options.missions,
                   "Also write one mission file per target that got a route; {id} in PATTERN is "
                   "the target's id (such as missions/tower-{id}.plan). The extension names "
                   "the format: .plan (a ground station's JSON plan), .waypoints (QGC WPL 110 "
                   "text) or .kmz (a DJI WPML wayline, named as the ground software shows the "
                   "route). May be repeated, for a fleet of several kinds of aircraft: "
                   "--firmware is the MAVLink patterns', --aircraft the .kmz ones'")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--firmware", options.firmware,
                   "The autopilot the MAVLink missions (.plan, .waypoints) are for: ardupilot "
                   "(default) or px4")
        ->type_name("NAME")
        ->check(CLI::IsMember({"ardupilot", "px4"}))
        ->needs("--mission");
    // The check runs before the callback, so homeValues only gets text that checkHome has
    // accepted.
    app.add_option_function<std::string>(
           "--home",
           [&options](const std::string& text) { options.home = homeValues(text); },
           "The missions' planned home (launch) position (default: each target's anchor "
           "point at its datumElevation); without ALT on the --dem's ground, else at each "
           "target's datumElevation (refused with --endurance)")
        ->type_name("LON,LAT[,ALT]")
        ->check(CLI::Validator(checkHome, ""));
    app.add_option("--altitude-reference", options.altitudeReference,
                   "What the routes' altitudes (relativeHeight + datumElevation) are measured "
                   "from: msl (mean sea level, default) or ellipsoid (WGS84; missions are then "
                   "converted to mean sea level with the EGM96 geoid)")
        ->type_name("REFERENCE")
        ->check(CLI::IsMember({"msl", "ellipsoid"}));
    app.add_option("--max-speed", options.maxSpeed,
                   "The airframe's top speed in m/s: a target whose uavSpeed is above it is "
                   "flown at this speed, with a line saying so (default: no limit)")
        ->type_name("M/S")
        ->check(speed());
}

void addWaylineOptions(CLI::App& app, Options& options) {
    app.add_option("--aircraft", options.aircraft,
                   "The DJI aircraft that flies .kmz waylines (default m350)")
        ->type_name("NAME")
        ->check(CLI::IsMember(aircraftNames()))
        ->needs("--mission");
    app.add_option("--payload", options.payload,
                   "Its camera: a Zenmuse h20, h20t, h30 or h30t on the m300 and m350 (default "
                   "h20t), the aircraft's own camera on the others (the default)")
        ->type_name("NAME")
        ->check(CLI::IsMember(payloadNames()))
        ->needs("--mission");
    app.add_option("--payload-position", options.payloadPosition,
                   "Where the camera is mounted: 0 (default; front left on the m300 and m350, "
                   "the main gimbal on the others), 1 (front right) or 2 (top)")
        ->type_name("N")
        ->check(oneOf({"0", "1", "2"}))
        ->needs("--mission");
}

// The first problem of the patterns themselves: {sortie} without sorties, a pattern given twice.
std::string patternProblem(const Options& options) {
    for (std::size_t i = 0; i < options.missions.size(); ++i) {
        const std::string& pattern = options.missions[i];
        if (!options.sorties.endurance && pattern.find("{sortie}") != std::string::npos)
            return "--mission " + pattern +
                   ": {sortie} names the missions of sorties, which --endurance turns on; put "
                   "{id} into the name for one mission per target";
        // Compares each pattern with the earlier ones, as plain text, so the second of two equal
        // patterns is the one reported.
        for (std::size_t j = 0; j < i; ++j)
            if (options.missions[j] == pattern)
                return "--mission " + pattern + ": given twice; each pattern names its own files";
    }
    return {};
}

std::string missionKindProblem(const CLI::App& app, Options& options) {
    if (std::string problem = patternProblem(options); !problem.empty()) return problem;
    // Both are false without --mission and both true for a mixed fleet, such as "{id}.plan" with
    // "{id}.kmz"; then neither kind's options are refused below.
    const bool waylines = std::any_of(options.missions.begin(), options.missions.end(),
                                      [](const std::string& p) { return namesWaylines(p); });
    const bool mavlink = std::any_of(options.missions.begin(), options.missions.end(),
                                     [](const std::string& p) { return !namesWaylines(p); });
    // Counts uses on the command line, because options.firmware holds a default and cannot show
    // whether the user gave it.
    if (!mavlink && app.count("--firmware") > 0)
        return "--firmware is for MAVLink missions (.plan, .waypoints), not for .kmz waylines";
    // front() has an element here: each of these options needs --mission, so giving one without it
    // has already failed in the parser.
    for (const char* option : {"--aircraft", "--payload", "--payload-position"})
        if (!waylines && app.count(option) > 0)
            return std::string(option) + " is for .kmz waylines, not for " +
                   options.missions.front();
    // Leaves before the aircraft is looked at, so the default --aircraft does not cap the speed of
    // a run with MAVLink missions only.
    if (!waylines) return {};
    // Dereferenced without a test: the name is either one the parser checked or the default, which
    // therefore has to stay in the table.
    const DjiAircraft& aircraft = *findAircraft(options.aircraft);
    // Stored back into options so that later stages see the camera actually meant. The aircraft's
    // ownPayload must name an entry of the payload table, since the result of findPayload is not
    // tested.
    if (options.payload.empty()) options.payload = aircraft.ownPayload;
    const DjiPayload& payload = *findPayload(options.payload);
    if (!payloadFits(aircraft, payload))
        return std::string("--payload ") + payload.name + ": the " + payload.label +
               " does not fit the " + aircraft.label + " (--aircraft " + aircraft.name +
               " carries " + (aircraft.gimbalMounts ? "the Zenmuse h20, h20t, h30 or h30t"
                                                    : std::string("its own camera, ") +
                                                          aircraft.ownPayload) +
               ")";
    // Without gimbal mounts there is only position 0, so a 1 or 2 that passed the parser is
    // refused here.
    if (!aircraft.gimbalMounts && options.payloadPosition != 0)
        return "--payload-position " + std::to_string(options.payloadPosition) + ": the " +
               aircraft.label + " has one gimbal, position 0";
    // Flights, durations and sorties are planned at the speed the waylines will command.
    if (!options.maxSpeed || *options.maxSpeed > aircraft.maxSpeed) {
        // Only ever lowers the limit or sets a missing one. If the aircraft's top speed were 15, a
        // --max-speed of 20 or none would become 15 and messages would name the aircraft, while 10
        // would stay and still be blamed on --max-speed. There is one limit per run, so it also
        // holds for MAVLink patterns given beside the waylines.
        options.maxSpeed = aircraft.maxSpeed;
        options.maxSpeedSource = std::string("the ") + aircraft.label + "'s top speed";
    }
    return {};
}

}  // namespace tq::cpl::msn
