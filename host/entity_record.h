#pragma once

// The shared records behind entity handles; private to the host library.

#include <cstddef>
#include <memory>
#include <new>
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
private:
    struct Extras {
        Geometry shape;
        PropertyMap properties;
    };
    // Declared first: freeing a route point reads only this and the kind name, which then share
    // the first cache line of the record.
    std::unique_ptr<Extras> extras_;

public:
    explicit EntityRecord(const char* kind, ExtrasMade made = ExtrasMade::WithRecord)
        : entityType(kind) {
        if (made == ExtrasMade::WithRecord) extras();
    }
    /// A route point's record of kind `kind` (`length` characters): its shape and map are made
    /// on first use.
    EntityRecord(const char* kind, std::size_t length)
        : entityType(kind, length) {}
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
};

/// Records of route points allocated together (see PointMaker), in storage that follows the
/// block in the same allocation (see makeRecordBlock). Records are added up to the capacity and
/// never move, so the points' handles can point at them.
class RecordBlock {
public:
    /// A block whose records go to `*storage`, room for `capacity` of them.
    RecordBlock(void* const* storage, std::size_t capacity)
        : records_(static_cast<EntityRecord*>(*storage)), capacity_(capacity) {}
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;
    ~RecordBlock() {
        // The records are of this very type: no virtual call per record.
        for (std::size_t i = 0; i < size_; ++i) records_[i].EntityRecord::~EntityRecord();
    }

    bool full() const { return size_ == capacity_; }

    /// A new record of a route point of kind `kind` (`length` characters); the block must not be
    /// full.
    EntityRecord& add(const char* kind, std::size_t length) {
        EntityRecord* record = new (records_ + size_) EntityRecord(kind, length);
        ++size_;
        return *record;
    }

private:
    EntityRecord* records_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

/// The allocator with which makeRecordBlock has std::allocate_shared put the block's shared
/// state and the records' storage into one allocation: it allocates `extra` bytes more than asked
/// for and leaves their address in `*storage`, from where the block's constructor takes it.
template <typename T>
struct RecordBlockAllocator {
    using value_type = T;

    RecordBlockAllocator(std::size_t extraBytes, void** storageOut)
        : extra(extraBytes), storage(storageOut) {}
    template <typename U>
    RecordBlockAllocator(const RecordBlockAllocator<U>& other)
        : extra(other.extra), storage(other.storage) {}

    T* allocate(std::size_t n) {
        constexpr std::size_t align = alignof(EntityRecord);
        const std::size_t head = (n * sizeof(T) + align - 1) / align * align;
        char* memory = static_cast<char*>(::operator new(head + extra));
        *storage = memory + head;
        return reinterpret_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { ::operator delete(memory); }

    template <typename U>
    bool operator==(const RecordBlockAllocator<U>& other) const {
        return extra == other.extra;
    }
    template <typename U>
    bool operator!=(const RecordBlockAllocator<U>& other) const {
        return !(*this == other);
    }

    std::size_t extra;
    void** storage;
};

/// A block for `capacity` records, made with one allocation.
inline std::shared_ptr<RecordBlock> makeRecordBlock(std::size_t capacity) {
    static_assert(alignof(EntityRecord) <= alignof(std::max_align_t));
    void* storage = nullptr;
    const RecordBlockAllocator<RecordBlock> allocator(capacity * sizeof(EntityRecord), &storage);
    // The allocator has run, and set `storage`, before the block is constructed.
    return std::allocate_shared<RecordBlock>(allocator, &storage, capacity);
}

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
