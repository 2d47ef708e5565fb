#include <stdexcept>
#include <string>

#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"
#include "planner/search_instruction.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kSearchTypeName = "k310SearchType";
constexpr const char* kInstructionName = "searchParams";
constexpr const char* kEntryMark = "isEntery";
constexpr const char* kLeaveMark = "isLeave";

constexpr const char* kAreaPlannerName = "Dovetail";
constexpr const char* kSweepPlannerName = "Quillon";

constexpr int kAreaSearch = 1;
constexpr int kTargetPointSearch = 2;
constexpr int kTowerSearch = 3;
constexpr int kSweepSearch = 4;

// Motion types compared and written on a sweep route, and the action of its points.
constexpr int kHeldMotionType = 128;
constexpr int kSearchLegMotionType = 4096;
constexpr int kSweepActionType = 0;

// The target's search type; -1 when it has none. A value that is not an integer is an invalid
// search type too.
int searchTypeOf(Target& target) {
    const PropertyMap& properties = target.properties();
    const auto found = properties.find(kSearchTypeName);
    if (found == properties.end()) return -1;
    try {
        return found->second.getAsGInt32();
    } catch (const std::exception& e) {
        throw std::invalid_argument(std::string("Invalid k310SearchType: ") + e.what());
    }
}

void requireKnownSearchType(int searchType) {
    if (searchType < kAreaSearch || searchType > kSweepSearch)
        throw std::invalid_argument("Invalid k310SearchType is " + std::to_string(searchType));
}

// The registered driver of that name; it must exist and have a re-plan entry.
const PlannerDriver& requireDriver(const char* name) {
    const PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName(name);
    if (driver == nullptr)
        throw std::runtime_error(std::string("planner driver ") + name + " is not registered");
    if (driver->callback == nullptr)
        throw std::runtime_error(std::string("planner driver ") + name +
                                 " has no re-plan callback");
    return *driver;
}

bool hasMark(Waypoint& point, const char* mark) { return point.properties().count(mark) != 0; }

bool isMarkedEntry(Waypoint& point) {
    const PropertyMap& properties = point.properties();
    const auto found = properties.find(kEntryMark);
    return found != properties.end() && found->second.getAsBoolean();
}

// The first point marked as entry; else the last point; else a default waypoint.
Waypoint targetPointOf(const Route& route) {
    Waypoint target;
    for (int i = 0; i < route.count(); ++i) {
        target = route.at(i);
        if (isMarkedEntry(target)) break;
    }
    return target;
}

// The indices of a sweep route's entry and leave points.
struct SweepSpan {
    int entry;
    int leave;
};

// Makes every point an action point with the sweep's action and finds the entry and leave
// points: by default the first and the last, else the last point carrying each mark.
SweepSpan makeActionPoints(Route& route) {
    SweepSpan span{0, route.count() - 1};
    for (int j = 0; j < route.count(); ++j) {
        Waypoint& point = route[j];
        point.entityType() = "ENT_Actpoint";
        Actpoint(point).actionType() = kSweepActionType;
        if (hasMark(point, kEntryMark)) span.entry = j;
        if (hasMark(point, kLeaveMark)) span.leave = j;
    }
    return span;
}

// Marks point i as starting a search leg for every pair (i, i + 1) from the entry point up to
// the pair that ends just before the leave point, unless either point is held.
void markSearchLegs(Route& route, const SweepSpan& span) {
    for (int i = span.entry; i < span.leave - 1; ++i) {
        const bool held = route[i].motionType().getAsGInt32() == kHeldMotionType ||
                          route[i + 1].motionType().getAsGInt32() == kHeldMotionType;
        if (!held) route[i].motionType() = kSearchLegMotionType;
    }
}

// Stores the instruction on the route. The text is copied into a property before the route's
// property is looked up (and perhaps added), so a failed copy leaves no property without a value.
void storeInstruction(Route& route, const CPLString& text) {
    Property instruction(text);
    route.properties()[kInstructionName] = std::move(instruction);
}

}  // namespace

Planner& KestravaPlanner::replan(Target& target, bool flag, ProgressFunc progress) {
    const int searchType = searchTypeOf(target);
    requireKnownSearchType(searchType);
    if (searchType == kTowerSearch) return Planner::replan(target, flag, progress);

    const PlannerDriver& sibling =
        requireDriver(searchType == kSweepSearch ? kSweepPlannerName : kAreaPlannerName);
    sibling.callback(*this, result(), target, flag, progress);

    Route route = result().path();
    if (searchType == kAreaSearch) {
        storeInstruction(route, plainSearchInstruction());
    } else if (searchType == kTargetPointSearch) {
        Waypoint point = targetPointOf(route);
        storeInstruction(route, targetPointSearchInstruction(point.index().getAsGInt32(),
                                                             point.position()));
    } else {
        markSearchLegs(route, makeActionPoints(route));
    }
    return *this;
}

}  // namespace tq::cpl::msn
