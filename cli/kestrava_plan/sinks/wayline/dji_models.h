#pragma once

#include <string>
#include <vector>

namespace tq::cpl::msn {

/// A DJI enterprise aircraft that flies WPML waylines, with the enums its files carry.
struct DjiAircraft {
    const char* name;        ///< the --aircraft value, such as "m350"
    const char* label;       ///< how messages name it, such as "M350 RTK"
    int droneEnum;           ///< droneEnumValue
    int droneSubEnum;        ///< droneSubEnumValue (written always, as DJI's exports do)
    const char* ownPayload;  ///< the --payload value of its default camera
    /// True for the M300/M350, which carry Zenmuse gimbal cameras at positions 0, 1 and 2 and
    /// know no straight-line flag for curved turns; false for aircraft with a built-in camera.
    bool gimbalMounts;
    /// The fastest speed its waylines command, metres per second (route and transitions).
    double maxSpeed;
};

/// A camera that waylines can name, with its zoom and gimbal ranges.
struct DjiPayload {
    const char* name;   ///< the --payload value, such as "h20t"
    const char* label;  ///< how messages name it, such as "Zenmuse H20T"
    int payloadEnum;    ///< payloadEnumValue
    /// The lens whose photographs are stored: "zoom", or "visable" (DJI's own spelling) for a
    /// camera without a zoom lens.
    const char* lens;
    /// The zoom range as 35 mm-equivalent focal lengths, millimetres: from the wide camera to
    /// the longest optical focal length (digital zoom beyond it adds no detail).
    double shortestFocalLength;
    double longestFocalLength;
    double lowestPitch;   ///< the gimbal's lowest pitch, degrees (negative is down)
    double highestPitch;  ///< the gimbal's highest pitch, degrees
    /// The --aircraft value of the aircraft it is built into, or "" for a gimbal camera of the
    /// M300/M350.
    const char* builtInto;
};

/// Every aircraft, in the order the help lists them.
const std::vector<DjiAircraft>& djiAircraft();
/// Every payload, in the order the help lists them.
const std::vector<DjiPayload>& djiPayloads();

/// The aircraft or payload of that option value; null for none.
const DjiAircraft* findAircraft(const std::string& name);
const DjiPayload* findPayload(const std::string& name);

/// True when the aircraft can carry the payload: a gimbal camera on the M300/M350, or an
/// aircraft's own built-in camera.
bool payloadFits(const DjiAircraft& aircraft, const DjiPayload& payload);

/// The 35 mm-equivalent focal length (millimetres, across the 36 mm frame width) that gives
/// the same horizontal field of view as `focalLength` millimetres on the planner's camera model,
/// whose 4.3 mm gives 63.7 degrees.
double equivalentFocalLength(double focalLength);

}  // namespace tq::cpl::msn
