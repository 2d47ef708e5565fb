#pragma once

// Search instructions: the one-line JSON objects that a planner stores in the route property
// "searchParams" to tell the vehicle how to search. Every instruction starts with the member
// "k310SearchType" and is written without spaces, members in a fixed order.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "host/coordinate.h"

namespace tq::cpl::msn {

/// One member of an instruction after "k310SearchType": its name and its JSON value text,
/// already formatted (see formatJsonNumber and formatJsonInteger).
using InstructionMember = std::pair<CPLString, CPLString>;

/// The names of the tower search parameters in the order a type-3 instruction lists them.
inline constexpr const char* kTowerParameterOrder[] = {
    "transTime", "stareLength", "flightPathGap", "starePointGap", "stareTime", "initTheta"};

/// A finite number as "%.15g" writes it (up to 15 significant digits, e.g. "30.5", "1e-20");
/// "null" for NaN and infinities, which JSON cannot hold.
CPLString formatJsonNumber(double value);

/// A decimal integer, "-" in front of negative values, no leading zeros.
CPLString formatJsonInteger(int value);

/// The instruction {"k310SearchType":T,"name":value,...}: `searchType` first, then `members`
/// in the order given. Names and value texts are copied as they are, without escaping.
CPLString searchInstruction(int searchType, const std::vector<InstructionMember>& members);

/// The type-1 instruction: {"k310SearchType":1}.
CPLString plainSearchInstruction();

/// The type-2 instruction naming the point to search: {"k310SearchType":2,
/// "targetPointIndex":I,"targetLatitude":..,"targetLongitude":..,"targetAltitude":..}, with the
/// point's index, then its latitude and longitude (degrees) and altitude (metres).
CPLString targetPointSearchInstruction(int pointIndex, const Coordinate& position);

/// The type-3 instruction of a tower search: {"k310SearchType":3,"transTime":..,
/// "stareLength":..,"flightPathGap":..,"starePointGap":..,"stareTime":..,"initTheta":..}.
/// Members follow kTowerParameterOrder whatever order `params` iterates in; a parameter missing
/// from `params` is left out and names outside that list are ignored, so an empty map gives
/// {"k310SearchType":3}.
CPLString towerSearchInstruction(const std::unordered_map<std::string, double>& params);

}  // namespace tq::cpl::msn
