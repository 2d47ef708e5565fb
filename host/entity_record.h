#pragma once

// The shared records behind entity handles; private to the host library.

#include <memory>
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
    /// A waypoint's properties; the action point ones at their defaults.
    PendingPointProperties(int motionType, double speed, double holdTime, double heading,
                           int index)
        : motionType(motionType), index(index), speed(speed), holdTime(holdTime),
          heading(heading) {}

    int motionType;
    int index;
    int actionType = 0;
    bool action = false;  ///< also "actionType", "pitch", "roll" and "lookAt"
    double speed;
    double holdTime;
    double heading;
    double pitch = 0.0;
    double roll = 0.0;
    Coordinate lookAt;
};

/// When a record makes its shape and property map.
enum class ExtrasMade {
    WithRecord,  ///< at once: reading them never changes the record
    OnFirstUse,  ///< for route points, which while planned have neither: the record is then a
                 ///< third smaller, which counts for routes of many points
};

/// What every entity has.
struct EntityRecord {
    explicit EntityRecord(const char* kind, ExtrasMade made = ExtrasMade::WithRecord)
        : entityType(kind) {
        if (made == ExtrasMade::WithRecord) extras();
    }
    EntityRecord(EntityRecord&&) = default;
    virtual ~EntityRecord() = default;

    /// The property map, with any pending point properties put into it first.
    PropertyMap& map() {
        if (pending) materialise();
        return extras().properties;
    }
    /// The shape.
    Geometry& shape() { return extras().shape; }

    CPLString entityType;
    Coordinate position;
    std::optional<PendingPointProperties> pending;

private:
    struct Extras {
        Geometry shape;
        PropertyMap properties;
    };

    Extras& extras() {
        if (!extras_) extras_ = std::make_unique<Extras>();
        return *extras_;
    }

    void materialise() {
        const PendingPointProperties& p = *pending;
        PropertyMap& properties = extras().properties;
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

    std::unique_ptr<Extras> extras_;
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
