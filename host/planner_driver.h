#pragma once

#include <functional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <cpl_string.h>

#include "host/entity.h"
#include "host/export.h"
#include "host/planner.h"

namespace tq::cpl::msn {

/// A planner driver's re-plan entry: (planner, plan to fill, target, flag, progress).
using ReplanCallback = void (*)(Planner&, Plan&, Target&, bool, ProgressFunc);

/// A registry record: the re-plan entry, a registry name and a human-readable description.
class KESTRAVA_HOST_API PlannerDriver {
public:
    /// A record with the given name and description and no callback.
    PlannerDriver(const CPLString& name, const CPLString& description);
    PlannerDriver(const PlannerDriver& other);
    PlannerDriver& operator=(const PlannerDriver& other);
    ~PlannerDriver();

    /// Equal when the names are equal ignoring letter case; callback and description do not count.
    bool operator==(const PlannerDriver& other) const;
    bool operator!=(const PlannerDriver& other) const { return !(*this == other); }

    CPLString& name() { return name_; }
    CPLString name() const { return name_; }
    CPLString& description() { return description_; }
    CPLString description() const { return description_; }

    static void* ToHandle(PlannerDriver* driver) { return static_cast<void*>(driver); }
    static PlannerDriver* FromHandle(void* handle) { return static_cast<PlannerDriver*>(handle); }

    /// The re-plan entry; null until a plug-in sets it.
    ReplanCallback callback = nullptr;

private:
    CPLString name_;
    CPLString description_;
};

/// The process-wide registry of planner drivers, by name ignoring letter case.
/// Safe to use from several threads: lookups share a lock, registering and removing take it
/// alone. A driver pointer stays valid until that driver is deregistered.
class KESTRAVA_HOST_API PlannerDriverManager {
public:
    static PlannerDriverManager& getInstance();

    /// The driver of that name (letter case ignored), or null.
    PlannerDriver* getDriverByName(const CPLString& name) const;
    /// Takes ownership of `driver`. When a driver of the same name is already registered the
    /// registry keeps that one and destroys `driver`. A null pointer is ignored.
    void registerDriver(PlannerDriver* driver);
    /// Removes and destroys the driver of that name; false when there is none.
    bool deregisterDriver(const CPLString& name);
    /// The names of all registered drivers, sorted.
    std::vector<CPLString> driverNames() const;

    PlannerDriverManager(const PlannerDriverManager&) = delete;
    PlannerDriverManager& operator=(const PlannerDriverManager&) = delete;

private:
    PlannerDriverManager();
    ~PlannerDriverManager();

    struct CaseInsensitiveHash {
        std::size_t operator()(const CPLString& name) const;
    };
    struct CaseInsensitiveEqual {
        bool operator()(const CPLString& a, const CPLString& b) const;
    };

    [[maybe_unused]] void* reserved_ = nullptr;
    mutable std::shared_mutex mutex_;
    std::unordered_map<CPLString, PlannerDriver*, CaseInsensitiveHash, CaseInsensitiveEqual>
        drivers_;
};

}  // namespace tq::cpl::msn
