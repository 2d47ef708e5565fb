#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "host/coordinate.h"
#include "host/export.h"
#include "host/property.h"

namespace tq::cpl::msn {

struct EntityRecord;
class RecordBlock;

/// A handle on a shared entity record. Copies, assignments and by-value results refer to the
/// same record, so whatever is set through one handle (properties, position, shape, kind name)
/// is seen through all of them.
/// Records are not synchronised: use one record from one thread at a time (a record makes its
/// property map and shape on first use, and route points fill their property map then, so even
/// reads change the record).
class KESTRAVA_HOST_API Entity {
public:
    /// A fresh record of kind "ENT_Entity".
    Entity();
    virtual ~Entity() = default;
    Entity(const Entity&) = default;
    Entity(Entity&&) noexcept = default;
    /// Makes this handle refer to the other handle's record.
    Entity& operator=(const Entity&) = default;
    Entity& operator=(Entity&&) noexcept = default;

    /// The live property map of the record.
    PropertyMap& properties();
    /// A copy of the property map.
    PropertyMap properties() const;

    /// The record's position.
    Coordinate& position();
    const Coordinate& position() const;

    /// The record's shape.
    Geometry& shape();
    const Geometry& shape() const;

    /// The record's kind name, such as "ENT_Waypoint" or "ENT_Actpoint".
    CPLString& entityType();
    const CPLString& entityType() const;

    /// True when both handles refer to the same record.
    bool sameRecord(const Entity& other) const { return record_ == other.record_; }

protected:
    explicit Entity(std::shared_ptr<EntityRecord> record) : record_(std::move(record)) {}
    /// The named property, added without a value when missing.
    Property& namedProperty(const char* name);
    /// The named property's double value; std::out_of_range when it is missing.
    double namedDouble(const char* name) const;

    /// The record behind any handle, for the members of one kind of entity that read another's.
    static EntityRecord& recordOf(const Entity& entity) { return *entity.record_; }

    std::shared_ptr<EntityRecord> record_;
};

/// A planning target: its shape (the anchor is the first vertex) and its settings.
class KESTRAVA_HOST_API Target : public Entity {
public:
    Target();

    /// Flight height above the datum, property "relativeHeight" (metres).
    Property& relativeHeight();
    /// The same as a double; std::out_of_range when the property is missing.
    double relativeHeight() const;
    /// Ground elevation of the datum, property "datumElevation" (metres).
    Property& datumElevation();
    /// Number of parallel stripes of a tower route, property "stripeCount".
    Property& stripeCount();
    /// Distance between neighbouring stripes, property "routeSpacing" (metres); written by planners.
    Property& routeSpacing();
};

/// A route point. Its integer properties "index" and "motionType" are set at construction.
class KESTRAVA_HOST_API Waypoint : public Entity {
public:
    /// A waypoint at (longitude, latitude, altitude, measure) with the given motion type,
    /// speed (m/s), hold time (s), heading (degrees) and index.
    explicit Waypoint(double longitude = std::numeric_limits<double>::quiet_NaN(),
                      double latitude = std::numeric_limits<double>::quiet_NaN(),
                      double altitude = std::numeric_limits<double>::quiet_NaN(),
                      double measure = kDefaultMeasure, int motionType = 0, double speed = 0.0,
                      double holdTime = 0.0,
                      double heading = std::numeric_limits<double>::quiet_NaN(), int index = -1);
    /// A waypoint at `position`, with the other defaults above.
    explicit Waypoint(const Coordinate& position);

    /// The point's sequence number, property "index".
    Property& index();
    /// How the vehicle moves on the leg from this point, property "motionType".
    Property& motionType();

    /// The property `name` as a 32-bit integer, read without filling the point's property map
    /// (a route point holds its standard properties as plain values until the map is first
    /// used); nothing when the property is missing, has no value or is not an integer.
    std::optional<int> integerValue(const char* name) const;

protected:
    explicit Waypoint(std::shared_ptr<EntityRecord> record);
    friend class Route;
    friend class PointMaker;
};

/// A route point at which the payload acts; kind name "ENT_Actpoint".
class KESTRAVA_HOST_API Actpoint : public Waypoint {
public:
    /// An action point at `position` with the given motion type, action type, camera attitude,
    /// index and the point the camera looks at.
    Actpoint(const Coordinate& position, int motionType, int actionType,
             const EulerAngles& attitude, int index, const Coordinate& lookAt);
    /// A handle of action-point kind on the record of `point` (the record is shared, not copied).
    explicit Actpoint(const Waypoint& point);

    /// What the payload does at this point, property "actionType".
    Property& actionType();

private:
    explicit Actpoint(std::shared_ptr<EntityRecord> record);
    friend class PointMaker;
};

/// Makes route points whose records are allocated together, up to `blockSize` in one allocation,
/// instead of one allocation per point: for routes of many points. The points are ordinary
/// handles on records of their own; a block's memory is freed when no handle on any of its
/// points is left, so one point that is kept keeps its whole block.
/// A maker is used from one thread at a time; the points it made may go anywhere.
class KESTRAVA_HOST_API PointMaker {
public:
    explicit PointMaker(std::size_t blockSize);
    ~PointMaker();
    PointMaker(const PointMaker&) = delete;
    PointMaker& operator=(const PointMaker&) = delete;

    /// The same point as Waypoint(position).
    Waypoint waypoint(const Coordinate& position);
    /// The same point as Actpoint(position, motionType, actionType, attitude, index, lookAt).
    Actpoint actpoint(const Coordinate& position, int motionType, int actionType,
                      const EulerAngles& attitude, int index, const Coordinate& lookAt);

private:
    /// A fresh record of kind `kind` (`length` characters) in the current block (a new one when
    /// it is full), and the handle on it that shares the block's ownership.
    std::shared_ptr<EntityRecord> nextRecord(const char* kind, std::size_t length);

    std::size_t blockSize_;
    std::shared_ptr<RecordBlock> block_;
};

/// An ordered list of route points; the list belongs to the shared record.
class KESTRAVA_HOST_API Route : public Entity {
public:
    Route();

    /// Number of points.
    int count() const;
    /// A handle on point i; std::out_of_range outside 0 .. count() - 1.
    Waypoint at(int i) const;
    /// The handle on point i held by the route; std::out_of_range outside 0 .. count() - 1.
    Waypoint& operator[](int i);

    /// Appends a handle (the point's record is shared, not copied).
    void append(const Waypoint& point);
    /// Replaces all points.
    void setWaypoints(std::vector<Waypoint> points);
    /// Removes all points.
    void clear();
    /// The handles held by the route.
    const std::vector<Waypoint>& waypoints() const;
};

/// An aircraft. Property "orbitRadius" (metres) is the radius of its tightest turn.
class KESTRAVA_HOST_API Vehicle : public Entity {
public:
    /// Orbit radius used when the property is not set.
    static constexpr double kDefaultOrbitRadius = 50.0;

    Vehicle();
    /// The orbit radius in metres (kDefaultOrbitRadius when not set).
    double orbitRadius() const;
    void setOrbitRadius(double metres);
};

/// A participant of a mission: the vehicle it flies.
class KESTRAVA_HOST_API Player : public Entity {
public:
    Player();
    /// The vehicle (a handle on the player's vehicle record).
    Vehicle mecha() const;
};

/// A mission: its route and the player that performs it.
class KESTRAVA_HOST_API Mission : public Entity {
public:
    Mission();
    /// The mission's route (a handle on the shared route record).
    Route path() const;
    /// The performing player.
    Player performer() const;
    /// performer().mecha().orbitRadius(), without making the two handles (every turn asks).
    double performerOrbitRadius() const;
};

/// A plan is a mission that a planner fills.
class KESTRAVA_HOST_API Plan : public Mission {
public:
    Plan();
};

}  // namespace tq::cpl::msn
