/*
 * Builds the JSON search instructions as plain text. The three type-specific builders format their
 * values first and hand them to searchInstruction, which alone writes the braces, names and
 * commas.
 */
#include "planner/search_instruction.h"

#include <cmath>

namespace tq::cpl::msn {

CPLString formatJsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    CPLString text;
    text.Printf("%.15g", value);
    return text;
}

CPLString formatJsonInteger(int value) {
    CPLString text;
    text.Printf("%d", value);
    return text;
}

CPLString searchInstruction(int searchType, const std::vector<InstructionMember>& members) {
    CPLString text = "{\"k310SearchType\":" + formatJsonInteger(searchType);
    // The search type is already written, so each member can start with a comma: type 3 with
    // stareTime "3" gives {"k310SearchType":3,"stareTime":3}.
    for (const InstructionMember& member : members)
        text += ",\"" + member.first + "\":" + member.second;
    text += "}";
    return text;
}

CPLString plainSearchInstruction() { return searchInstruction(1, {}); }

CPLString targetPointSearchInstruction(int pointIndex, const Coordinate& position) {
    return searchInstruction(2, {{"targetPointIndex", formatJsonInteger(pointIndex)},
                                 {"targetLatitude", formatJsonNumber(position.latitude)},
                                 {"targetLongitude", formatJsonNumber(position.longitude)},
                                 {"targetAltitude", formatJsonNumber(position.altitude)}});
}

CPLString towerSearchInstruction(const std::unordered_map<std::string, double>& params) {
    std::vector<InstructionMember> members;
    // Walks the fixed name list rather than the map, whose iteration order is unspecified, so
    // equal parameters give equal text.
    for (const char* name : kTowerParameterOrder) {
        const auto found = params.find(name);
        if (found != params.end()) members.emplace_back(name, formatJsonNumber(found->second));
    }
    return searchInstruction(3, members);
}

}  // namespace tq::cpl::msn
