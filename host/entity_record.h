#pragma once

// The shared records behind entity handles; private to the host library.

#include <vector>

#include <cpl_string.h>

#include "host/coordinate.h"
#include "host/entity.h"
#include "host/property.h"

namespace tq::cpl::msn {

struct EntityRecord {
    explicit EntityRecord(const char* kind) : entityType(kind) {}
    virtual ~EntityRecord() = default;

    CPLString entityType;
    PropertyMap properties;
    Coordinate position;
    Geometry shape;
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
