#include "cli/kestrava_plan/sinks/mission/mission_formats.h"

#include <cpl_string.h>

namespace tq::cpl::msn {
namespace {

// The ground station's codes for the firmware and the vehicle.
constexpr int kArduPilotFirmwareType = 3;
constexpr int kPx4FirmwareType = 12;
constexpr int kQuadrotorVehicleType = 2;
// The plan's altitude mode of items above mean sea level.
constexpr int kAbsoluteAltitudeMode = 2;

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() &&
           EQUAL(text.c_str() + text.size() - tail.size(), tail.c_str());
}

std::string number(double value) { return CPLString().Printf("%.15g", value); }

std::string numbers(const double* values, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? ", " : "") + number(values[i]);
    return text + "]";
}

std::string planItem(const MissionItem& item, int jumpId) {
    const std::string indent(16, ' ');
    std::string text = "            {\n";
    if (item.hasPosition()) {
        text += indent + "\"AMSLAltAboveTerrain\": " + number(item.params[6]) + ",\n";
        text += indent + "\"Altitude\": " + number(item.params[6]) + ",\n";
        text += indent + "\"AltitudeMode\": " + std::to_string(kAbsoluteAltitudeMode) + ",\n";
    }
    text += indent + "\"autoContinue\": true,\n";
    text += indent + "\"command\": " + std::to_string(item.command) + ",\n";
    text += indent + "\"doJumpId\": " + std::to_string(jumpId) + ",\n";
    text += indent + "\"frame\": " + std::to_string(item.frame) + ",\n";
    text += indent + "\"params\": " + numbers(item.params.data(), item.params.size()) + ",\n";
    text += indent + "\"type\": \"SimpleItem\"\n";
    return text + "            }";
}

std::string planItems(const FlightMission& mission) {
    std::string text = "[\n";
    for (std::size_t i = 0; i < mission.items.size(); ++i) {
        if (i) text += ",\n";
        text += planItem(mission.items[i], static_cast<int>(i) + 1);
    }
    return text + "\n        ]";
}

// The plan's fence polygons (version 1 each, vertices as [latitude, longitude]).
std::string fencePolygons(const std::vector<FencePolygon>& fence) {
    if (fence.empty()) return "[]";
    const std::string indent(12, ' ');
    std::string text = "[\n";
    for (std::size_t i = 0; i < fence.size(); ++i) {
        text += indent + "{\n";
        text += indent + "    \"inclusion\": " + (fence[i].inclusion ? "true" : "false") + ",\n";
        text += indent + "    \"polygon\": [\n";
        const std::vector<FenceVertex>& vertices = fence[i].vertices;
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            const double point[] = {vertices[v].latitude, vertices[v].longitude};
            text += indent + "        " + numbers(point, 2) + (v + 1 < vertices.size() ? ",\n" : "\n");
        }
        text += indent + "    ],\n";
        text += indent + "    \"version\": 1\n";
        text += indent + (i + 1 < fence.size() ? "},\n" : "}\n");
    }
    return text + "        ]";
}

std::string waypointsLine(std::size_t seq, int current, int frame, int command,
                          const double* params) {
    std::string line = CPLString().Printf("%zu\t%d\t%d\t%d", seq, current, frame, command);
    for (int i = 0; i < 7; ++i) line += CPLString().Printf("\t%.10f", params[i]);
    return line + "\t1\n";
}

}  // namespace

std::optional<MissionFormat> missionFormatOf(const std::string& path) {
    if (endsWith(path, ".plan")) return MissionFormat::Plan;
    if (endsWith(path, ".waypoints")) return MissionFormat::Waypoints;
    if (endsWith(path, ".kmz")) return MissionFormat::Kmz;
    return std::nullopt;
}

std::string planText(const FlightMission& mission) {
    const double home[] = {mission.home.latitude, mission.home.longitude, mission.home.altitude};
    const int firmwareType =
        mission.firmware == Firmware::Px4 ? kPx4FirmwareType : kArduPilotFirmwareType;
    std::string text = "{\n";
    text += "    \"fileType\": \"Plan\",\n";
    text += "    \"geoFence\": {\n        \"circles\": [],\n        \"polygons\": " +
            fencePolygons(mission.fence) + ",\n        \"version\": 2\n    },\n";
    text += "    \"groundStation\": \"kestrava-plan\",\n";
    text += "    \"mission\": {\n";
    text += "        \"cruiseSpeed\": " + number(mission.speed) + ",\n";
    text += "        \"firmwareType\": " + std::to_string(firmwareType) + ",\n";
    text += "        \"globalPlanAltitudeMode\": " + std::to_string(kAbsoluteAltitudeMode) + ",\n";
    text += "        \"hoverSpeed\": " + number(mission.speed) + ",\n";
    text += "        \"items\": " + planItems(mission) + ",\n";
    text += "        \"plannedHomePosition\": " + numbers(home, 3) + ",\n";
    text += "        \"vehicleType\": " + std::to_string(kQuadrotorVehicleType) + ",\n";
    text += "        \"version\": 2\n";
    text += "    },\n";
    text += "    \"rallyPoints\": {\n        \"points\": [],\n        \"version\": 2\n    },\n";
    text += "    \"version\": 1\n";
    return text + "}\n";
}

std::string waypointsText(const FlightMission& mission) {
    std::string text = "QGC WPL 110\n";
    const double home[] = {0.0, 0.0, 0.0, 0.0,
                           mission.home.latitude, mission.home.longitude, mission.home.altitude};
    // The current item: ArduPilot's convention marks the home line; PX4 would start a raw
    // upload at the marked item, so there it is the first real one.
    const std::size_t current = mission.firmware == Firmware::Px4 ? 1 : 0;
    text += waypointsLine(0, current == 0, mav_frame::kGlobal, mav_cmd::kWaypoint, home);
    for (std::size_t i = 0; i < mission.items.size(); ++i) {
        const MissionItem& item = mission.items[i];
        text += waypointsLine(i + 1, current == i + 1, item.frame, item.command,
                              item.params.data());
    }
    return text;
}

std::string missionText(const FlightMission& mission, MissionFormat format) {
    return format == MissionFormat::Plan ? planText(mission) : waypointsText(mission);
}

}  // namespace tq::cpl::msn
