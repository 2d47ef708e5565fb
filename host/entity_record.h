#pragma once

// The shared records behind entity handles; private to the host library.

#include <optional>
#include <vector>

#include <cpl_string.h>

#include "host/coordinate.h"
#include "host/entity.h"
#include "host/property.h"

namespace tq::cpl::msn {

/// The standard properties of a route point, held as plain values until the property map is
/// first used: a route of many points is then built and freed without a map node per property.
struct PendingPointProperties {
    int motionType = 0;
    double speed = 0.0;
    double holdTime = 0.0;
    double heading = 0.0;
    int index = -1;
    bool action = false;  ///< also "actionType", "pitch", "roll" and "lookAt"
    int actionType = 0;
    double pitch = 0.0;
    double roll = 0.0;
    Coordinate lookAt;
};

struct EntityRecord {
    explicit EntityRecord(const char* kind) : entityType(kind) {}
    virtual ~EntityRecord() = default;

    /// The property map, with any pending point properties put into it first.
    PropertyMap& map() {
        if (pending) materialise();
        return properties;
    }

    CPLString entityType;
    std::optional<PendingPointProperties> pending;
    Coordinate position;
    Geometry shape;

private:
    void materialise() {
        const PendingPointProperties& p = *pending;
        properties["motionType"] = p.motionType;
        properties["speed"] = p.speed;
        properties["holdTime"] = p.holdTime;
        properties["heading"] = p.heading;
        properties["index"] = p.index;
        if (p.action) {
            properties["actionType"] = p.actionType;
            properties["pitch"] = p.pitch;
            properties["roll"] = p.roll;
            properties["lookAt"] = std::vector<double>{p.lookAt.longitude, p.lookAt.latitude,
                                                       p.lookAt.altitude, p.lookAt.measure};
        }
        pending.reset();
    }
    PropertyMap properties;
};

/// Records of route points allocated together (see PointMaker). The list never grows past the
/// capacity it is made with, so the records stay where the points' handles point.
struct RecordBlock {
    explicit RecordBlock(std::size_t capacity) { records.reserve(capacity); }
    std::vector<EntityRecord> records;
};

struct RouteRecord : EntityRecord {
    RouteRecord() : EntityRecord("ENT_Route") {}
    std::vector<Waypoint> points;
};

struct PlayerRecord : EntityRecord {
    PlayerRecord() : EntityRecord("ENT_Player") {}
    Vehicle vehicle;
};

struct MissionRecord : EntityRecord {
    MissionRecord() : EntityRecord("ENT_Mission") {}
    Route route;
    Player performer;
};

}  // namespace tq::cpl::msn
