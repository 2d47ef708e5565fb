#include <cstring>
#include <exception>

#include "host/entity.h"
#include "host/entity_record.h"

namespace tq::cpl::msn {
namespace {

// The pending value of a standard integer property; nothing for any other name.
std::optional<int> pendingInteger(const PendingPointProperties& pending, const char* name) {
    if (std::strcmp(name, "motionType") == 0) return pending.motionType;
    if (std::strcmp(name, "index") == 0) return pending.index;
    if (pending.action && std::strcmp(name, "actionType") == 0) return pending.actionType;
    return std::nullopt;
}

}  // namespace

std::optional<int> Waypoint::integerValue(const char* name) const {
    EntityRecord& record = *record_;
    // While values are pending the map holds nothing else: it is filled on first use.
    if (record.pending) return pendingInteger(*record.pending, name);
    const PropertyMap& properties = record.map();
    const auto found = properties.find(name);
    if (found == properties.end() || found->second.isNull()) return std::nullopt;
    try {
        return found->second.getAsGInt32();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tq::cpl::msn
