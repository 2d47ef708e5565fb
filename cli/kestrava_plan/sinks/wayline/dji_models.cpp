#include "cli/kestrava_plan/sinks/wayline/dji_models.h"

#include <cmath>
#include <cstring>

namespace tq::cpl::msn {
namespace {

// DJI's ground software caps a wayline's speeds at 15 m/s on every aircraft listed here.
constexpr double kWaylineSpeedLimit = 15.0;

// The planner's camera model: its shortest focal length and the half horizontal field of view
// that gives (radians); the sensor's half width is 4.3 mm times its tangent.
constexpr double kModelFocalLength = 4.3;
constexpr double kModelHalfFieldOfView = 0.555887366760194;
// Half the width of a 35 mm frame (36 mm x 24 mm).
constexpr double kFullFrameHalfWidth = 18.0;

}  // namespace

const std::vector<DjiAircraft>& djiAircraft() {
    static const std::vector<DjiAircraft> aircraft = {
        {"m300", "M300 RTK", 60, 0, "h20t", true, kWaylineSpeedLimit},
        {"m350", "M350 RTK", 89, 0, "h20t", true, kWaylineSpeedLimit},
        {"m30", "M30", 67, 0, "m30", false, kWaylineSpeedLimit},
        {"m30t", "M30T", 67, 1, "m30t", false, kWaylineSpeedLimit},
        {"m3e", "Mavic 3E", 77, 0, "m3e", false, kWaylineSpeedLimit},
        {"m3t", "Mavic 3T", 77, 1, "m3t", false, kWaylineSpeedLimit},
        {"m3m", "Mavic 3M", 77, 2, "m3m", false, kWaylineSpeedLimit},
    };
    return aircraft;
}

// Zoom ranges: DJI's published camera specifications give each wide camera as 24 mm
// equivalent and each zoom or tele lens's longest optical focal length (H20/H20T 556.2 mm,
// H30/H30T 770 mm, M30/M30T 405 mm, Mavic 3E/3T tele 162 mm); the Mavic 3M has no zoom lens.
// Gimbal pitch: the Zenmuse H20/H30 series' controllable tilt (-120 to +30 degrees); the
// M30 and Mavic 3 ranges of DJI's WPML reference.
const std::vector<DjiPayload>& djiPayloads() {
    static const std::vector<DjiPayload> payloads = {
        {"h20", "Zenmuse H20", 42, "zoom", 24.0, 556.2, -120.0, 30.0, ""},
        {"h20t", "Zenmuse H20T", 43, "zoom", 24.0, 556.2, -120.0, 30.0, ""},
        {"h30", "Zenmuse H30", 82, "zoom", 24.0, 770.0, -120.0, 30.0, ""},
        {"h30t", "Zenmuse H30T", 83, "zoom", 24.0, 770.0, -120.0, 30.0, ""},
        {"m30", "M30 camera", 52, "zoom", 24.0, 405.0, -120.0, 45.0, "m30"},
        {"m30t", "M30T camera", 53, "zoom", 24.0, 405.0, -120.0, 45.0, "m30t"},
        {"m3e", "Mavic 3E camera", 66, "zoom", 24.0, 162.0, -90.0, 35.0, "m3e"},
        {"m3t", "Mavic 3T camera", 67, "zoom", 24.0, 162.0, -90.0, 35.0, "m3t"},
        {"m3m", "Mavic 3M camera", 68, "visable", 24.0, 24.0, -90.0, 35.0, "m3m"},
    };
    return payloads;
}

const DjiAircraft* findAircraft(const std::string& name) {
    for (const DjiAircraft& aircraft : djiAircraft())
        if (name == aircraft.name) return &aircraft;
    return nullptr;
}

const DjiPayload* findPayload(const std::string& name) {
    for (const DjiPayload& payload : djiPayloads())
        if (name == payload.name) return &payload;
    return nullptr;
}

bool payloadFits(const DjiAircraft& aircraft, const DjiPayload& payload) {
    if (aircraft.gimbalMounts) return payload.builtInto[0] == '\0';
    return std::strcmp(payload.builtInto, aircraft.name) == 0;
}

double equivalentFocalLength(double focalLength) {
    const double sensorHalfWidth = kModelFocalLength * std::tan(kModelHalfFieldOfView);
    return focalLength * kFullFrameHalfWidth / sensorHalfWidth;
}

}  // namespace tq::cpl::msn
