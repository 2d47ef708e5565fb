#include "cli/kestrava_plan/pipeline/stage_settings.h"

#include <algorithm>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sorties/sortie_setup.h"

namespace tq::cpl::msn {
namespace {

Firmware firmwareNamed(const std::string& option) {
    return option == "px4" ? Firmware::Px4 : Firmware::ArduPilot;
}

// The aircraft and payload that the options named and found to fit each other.
WaylineSettings waylineSettings(const Options& options) {
    WaylineSettings settings;
    settings.aircraft = findAircraft(options.aircraft);
    if (settings.aircraft != nullptr)
        settings.payload = findPayload(options.payload.empty() ? settings.aircraft->ownPayload
                                                               : options.payload);
    settings.payloadPosition = options.payloadPosition;
    return settings;
}

// How the autopilot of --firmware flies, with the climb and descent rates of the options where
// they are given.
TimeModel timingOf(const Options& options) {
    TimeModel model =
        firmwareNamed(options.firmware) == Firmware::Px4 ? px4Timing() : arduCopterTiming();
    model.climbRate = options.sorties.climbRate.value_or(model.climbRate);
    model.descentRate = options.sorties.descentRate.value_or(model.descentRate);
    return model;
}

}  // namespace

FlightSettings flightSettings(const Options& options) {
    FlightSettings settings;
    if (!options.home.empty()) settings.home = options.home;
    settings.altitudeReference = heightReferenceNamed(options.altitudeReference);
    settings.maxSpeed = options.maxSpeed;
    settings.maxSpeedSource = options.maxSpeedSource;
    settings.timing = timingOf(options);
    settings.climbRate = settings.timing.climbRate;
    settings.descentRate = settings.timing.descentRate;
    return settings;
}

SortieStageSettings sortieStageSettings(const Options& options, const TerrainModel* ground) {
    const SortieOptions& o = options.sorties;
    SortieStageSettings settings;
    SortieSettings& split = settings.split;
    split.budget = *o.endurance * (1.0 - o.reserve);
    split.maxItems = o.maxMissionItems;
    split.maxTransit = o.maxTransit;
    split.transitSpeed = o.transitSpeed;
    if (split.transitSpeed && options.maxSpeed)
        split.transitSpeed = std::min(*split.transitSpeed, *options.maxSpeed);
    split.model = timingOf(options);
    split.climbRate = split.model.climbRate;
    split.descentRate = split.model.descentRate;
    if (!o.launchSites.empty()) {
        LaunchSites sites = readLaunchSites(
            {o.launchSites, o.launchLayer, o.launchNameField, o.launchOpenOptions}, ground);
        split.sites = std::move(sites.positions);
        settings.siteNames = std::move(sites.names);
    }
    split.fromHome = !options.home.empty();
    // PX4 missions carry no zoom: the camera is set by hand once a flight.
    split.oneFocalLength = options.firmware == "px4";
    settings.maxSpeed = options.maxSpeed;
    settings.fromHome = !options.home.empty();
    settings.lineField = o.lineField;
    settings.orderField = o.orderField;
    return settings;
}

SortieRunSettings sortieRunSettings(const Options& options, unsigned threads) {
    SortieRunSettings settings;
    settings.firmware = firmwareNamed(options.firmware);
    settings.maxMissionItems = options.sorties.maxMissionItems;
    settings.threads = threads;
    return settings;
}

RoutesSettings routesSettings(const Options& options) {
    RoutesSettings settings;
    settings.output = options.output;
    settings.creation = {options.datasetOptions, options.layerOptions};
    settings.content.terrain = !options.dem.empty();
    settings.content.altitudes = heightReferenceNamed(options.altitudeReference);
    settings.content.maxSpeed = options.maxSpeed;
    settings.content.srs = options.targetSrs;
    settings.content.sorties = options.sorties.endurance.has_value();
    settings.content.obstacles =
        !options.obstacles.conductors.empty() || !options.obstacles.noFly.empty();
    settings.update = options.update;
    return settings;
}

std::vector<MissionSettings> missionSettings(const Options& options) {
    std::vector<MissionSettings> patterns;
    for (const std::string& pattern : options.missions) {
        MissionSettings settings;
        settings.pattern = pattern;
        settings.index = patterns.size();
        settings.sorties = options.sorties.endurance.has_value();
        settings.firmware = firmwareNamed(options.firmware);
        settings.home = options.home;
        settings.waylines = waylineSettings(options);
        patterns.push_back(std::move(settings));
    }
    return patterns;
}

PictureSettings pictureSettings(const Options& options) {
    return {options.svg, options.svgMaxPanels, !options.dem.empty()};
}

}  // namespace tq::cpl::msn
