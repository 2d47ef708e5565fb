/*
 * Implements entity handles as thin views of shared records: accessors go through record_, so a
 * change made through one handle shows in its copies. Constructors choose the record type, and
 * Route, Player and Mission later cast record_ back to it without a check. Route points begin with
 * their standard properties as pending plain values, and the first use of the property map moves
 * them into it. PointMaker builds the same points, but takes their records from shared blocks.
 */
#include "host/entity.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "host/entity_record.h"

namespace tq::cpl::msn {

Geometry::Geometry(GeometryType type, std::vector<Coordinate> vertices)
    : type_(type), vertices_(std::move(vertices)) {}

// ---- Entity ----

Entity::Entity() : Entity(std::make_shared<EntityRecord>("ENT_Entity")) {}

PropertyMap& Entity::properties() { return record_->map(); }
PropertyMap Entity::properties() const { return record_->map(); }
Coordinate& Entity::position() { return record_->position; }
const Coordinate& Entity::position() const { return record_->position; }
Geometry& Entity::shape() { return record_->shape(); }
const Geometry& Entity::shape() const { return record_->shape(); }
CPLString& Entity::entityType() { return record_->entityType; }
const CPLString& Entity::entityType() const { return record_->entityType; }

// Goes through operator[], so even a read through a non-const accessor adds a missing entry. After
// that, namedDouble finds the entry and no longer throws std::out_of_range for that name.
Property& Entity::namedProperty(const char* name) { return record_->map()[name]; }

double Entity::namedDouble(const char* name) const {
    // map() first moves any pending route point values in, so "speed" or "index" is found even if
    // nobody has touched the map yet.
    const auto found = record_->map().find(name);
    if (found == record_->map().end())
        throw std::out_of_range(std::string("entity has no property ") + name);
    return found->second.getAsDouble();
}

// ---- Target ----

Target::Target() : Entity(std::make_shared<EntityRecord>("ENT_Target")) {}
Property& Target::relativeHeight() { return namedProperty("relativeHeight"); }
double Target::relativeHeight() const { return namedDouble("relativeHeight"); }
Property& Target::datumElevation() { return namedProperty("datumElevation"); }
Property& Target::stripeCount() { return namedProperty("stripeCount"); }
Property& Target::routeSpacing() { return namedProperty("routeSpacing"); }

// ---- Waypoint and Actpoint ----

namespace {

// A route point's record as the waypoint constructor fills it.
void fillPoint(EntityRecord& record, const Coordinate& position, int motionType, double speed,
               double holdTime, double heading, int index) {
    record.position = position;
    // Must run before the record's map is used: pending values are written over map entries of the
    // same name at the next map() call.
    record.pending.emplace(motionType, speed, holdTime, heading, index);
}

// What the action point constructor adds to a waypoint's record.
void fillAction(EntityRecord& record, int actionType, const EulerAngles& attitude,
                const Coordinate& lookAt) {
    // Needs fillPoint to have run, with no map() call in between, because map() empties `pending`.
    // Yaw is not taken here; callers already passed it to fillPoint as the heading.
    PendingPointProperties& p = *record.pending;
    // Without this flag the four action properties would be dropped when the pending values move
    // into the map.
    p.action = true;
    p.actionType = actionType;
    p.pitch = attitude.pitch;
    p.roll = attitude.roll;
    p.lookAt = lookAt;
}

// The same heading default as in the Waypoint constructor, so that PointMaker::waypoint gives an
// equal point.
constexpr double kNoHeading = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Waypoint::Waypoint(double longitude, double latitude, double altitude, double measure,
                   int motionType, double speed, double holdTime, double heading, int index)
    : Entity(std::make_shared<EntityRecord>("ENT_Waypoint", ExtrasMade::OnFirstUse)) {
    fillPoint(*record_, Coordinate{longitude, latitude, altitude, measure}, motionType, speed,
              holdTime, heading, index);
}

Waypoint::Waypoint(const Coordinate& position)
    : Waypoint(position.longitude, position.latitude, position.altitude, position.measure) {}

Waypoint::Waypoint(std::shared_ptr<EntityRecord> record) : Entity(std::move(record)) {}

Property& Waypoint::index() { return namedProperty("index"); }
Property& Waypoint::motionType() { return namedProperty("motionType"); }

Actpoint::Actpoint(const Coordinate& position, int motionType, int actionType,
                   const EulerAngles& attitude, int index, const Coordinate& lookAt)
    : Waypoint(position.longitude, position.latitude, position.altitude, position.measure,
               motionType, 0.0, 0.0, attitude.yaw, index) {
    // The waypoint constructor has already named the record "ENT_Waypoint", so the kind is
    // replaced here.
    record_->entityType = "ENT_Actpoint";
    fillAction(*record_, actionType, attitude, lookAt);
}

// Only the handle is copied: the record keeps its kind name and gains no action properties from
// this.
Actpoint::Actpoint(const Waypoint& point) : Waypoint(point) {}
Actpoint::Actpoint(std::shared_ptr<EntityRecord> record) : Waypoint(std::move(record)) {}

Property& Actpoint::actionType() { return namedProperty("actionType"); }

// ---- PointMaker ----

PointMaker::PointMaker(std::size_t blockSize) : blockSize_(blockSize == 0 ? 1 : blockSize) {}
PointMaker::~PointMaker() = default;

std::shared_ptr<EntityRecord> PointMaker::nextRecord(const char* kind, std::size_t length) {
    // Replacing block_ gives up only the maker's share; points made earlier keep the old block
    // alive. With a block size of 4, the first and fifth calls each make a block. The constructor
    // raises 0 to 1, so a new block has room for the add below.
    if (!block_ || block_->full()) block_ = makeRecordBlock(blockSize_);
    EntityRecord& record = block_->add(kind, length);
    // Shares the block's ownership, points at the record.
    return std::shared_ptr<EntityRecord>(block_, &record);
}

Waypoint PointMaker::waypoint(const Coordinate& position) {
    // An array rather than a pointer, so sizeof gives the length: 13 bytes less the terminator is
    // 12 characters.
    static constexpr char kKind[] = "ENT_Waypoint";
    Waypoint point(nextRecord(kKind, sizeof kKind - 1));
    fillPoint(*point.record_, position, 0, 0.0, 0.0, kNoHeading, -1);
    return point;
}

Actpoint PointMaker::actpoint(const Coordinate& position, int motionType, int actionType,
                              const EulerAngles& attitude, int index, const Coordinate& lookAt) {
    static constexpr char kKind[] = "ENT_Actpoint";
    Actpoint point(nextRecord(kKind, sizeof kKind - 1));
    fillPoint(*point.record_, position, motionType, 0.0, 0.0, attitude.yaw, index);
    fillAction(*point.record_, actionType, attitude, lookAt);
    return point;
}

// ---- Route ----

namespace {
// The cast is unchecked: the record must have been made as a RouteRecord, as Route's constructor
// does.
RouteRecord& routeRecord(const std::shared_ptr<EntityRecord>& record) {
    return static_cast<RouteRecord&>(*record);
}

void checkIndex(int i, std::size_t size) {
    // With 3 points, 0 to 2 pass while -1 and 3 throw; an empty route rejects every index.
    if (i < 0 || static_cast<std::size_t>(i) >= size)
        throw std::out_of_range("route point " + std::to_string(i) + " of " +
                                std::to_string(size) + " does not exist");
}
}  // namespace

Route::Route() : Entity(std::make_shared<RouteRecord>()) {}

int Route::count() const { return static_cast<int>(routeRecord(record_).points.size()); }

// Returns a copy of the handle: edits to the point reach the route, but assigning to the result
// does not replace the route's point.
Waypoint Route::at(int i) const {
    const auto& points = routeRecord(record_).points;
    checkIndex(i, points.size());
    return points[static_cast<std::size_t>(i)];
}

// Assigning to the result puts another point into the list. The reference lasts only until the
// list is changed by append, setWaypoints or clear.
Waypoint& Route::operator[](int i) {
    auto& points = routeRecord(record_).points;
    checkIndex(i, points.size());
    return points[static_cast<std::size_t>(i)];
}

void Route::append(const Waypoint& point) { routeRecord(record_).points.push_back(point); }
void Route::setWaypoints(std::vector<Waypoint> points) {
    routeRecord(record_).points = std::move(points);
}
void Route::clear() { routeRecord(record_).points.clear(); }
const std::vector<Waypoint>& Route::waypoints() const { return routeRecord(record_).points; }

// ---- Vehicle, Player, Mission, Plan ----

Vehicle::Vehicle() : Entity(std::make_shared<EntityRecord>("ENT_Vehicle")) {}

double Vehicle::orbitRadius() const {
    // Every turn asks for it: the key is made once (and only ever read).
    static const CPLString kOrbitRadius("orbitRadius");
    // Uses find, not operator[], so asking for an unset radius adds no entry and the default keeps
    // applying.
    const auto found = record_->map().find(kOrbitRadius);
    return found == record_->map().end() ? kDefaultOrbitRadius
                                              : found->second.getAsDouble();
}

void Vehicle::setOrbitRadius(double metres) { record_->map()["orbitRadius"] = metres; }

Player::Player() : Entity(std::make_shared<PlayerRecord>()) {}
// The copy shares the player's vehicle record, so setOrbitRadius on the result changes the radius
// the mission reads.
Vehicle Player::mecha() const { return static_cast<PlayerRecord&>(*record_).vehicle; }

// Also makes the route, player and vehicle records, through the members of MissionRecord.
Mission::Mission() : Entity(std::make_shared<MissionRecord>()) {}
Route Mission::path() const { return static_cast<MissionRecord&>(*record_).route; }
Player Mission::performer() const { return static_cast<MissionRecord&>(*record_).performer; }

double Mission::performerOrbitRadius() const {
    const Player& player = static_cast<MissionRecord&>(*record_).performer;
    // recordOf is needed because a Mission member may not reach the protected record_ of a Player.
    return static_cast<PlayerRecord&>(recordOf(player)).vehicle.orbitRadius();
}

// The record stays the MissionRecord made by Mission(), so the casts above hold for plans; only
// the kind name changes.
Plan::Plan() { record_->entityType = "ENT_Plan"; }

}  // namespace tq::cpl::msn
