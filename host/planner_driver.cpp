/*
 * Keeps a process-wide registry of planner drivers, found by name without regard to case. The
 * manager owns the registered drivers and deletes them on deregistration or in its own destructor.
 * Lookups and listings share the lock, while registering and deregistering take it exclusively.
 */
#include "host/planner_driver.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <cpl_port.h>

namespace tq::cpl::msn {

PlannerDriver::PlannerDriver(const CPLString& name, const CPLString& description)
    : name_(name), description_(description) {}

PlannerDriver::PlannerDriver(const PlannerDriver& other) = default;

PlannerDriver& PlannerDriver::operator=(const PlannerDriver& other) {
    callback = other.callback;
    if (this != &other) {
        name_ = other.name_;
        description_ = other.description_;
    }
    return *this;
}

PlannerDriver::~PlannerDriver() = default;

bool PlannerDriver::operator==(const PlannerDriver& other) const {
    const CPLString mine = name_;
    const CPLString theirs = other.name_;
    return EQUAL(mine.c_str(), theirs.c_str());
}

// Must agree with CaseInsensitiveEqual: names that compare equal need equal hashes, or find would
// miss them. "Alpha" and "ALPHA" both hash the bytes of "alpha".
std::size_t PlannerDriverManager::CaseInsensitiveHash::operator()(const CPLString& name) const {
    std::size_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) {
        hash ^= static_cast<unsigned char>(std::tolower(c));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool PlannerDriverManager::CaseInsensitiveEqual::operator()(const CPLString& a,
                                                            const CPLString& b) const {
    return EQUAL(a.c_str(), b.c_str());
}

PlannerDriverManager::PlannerDriverManager() : drivers_(8) { drivers_.max_load_factor(1.0f); }

PlannerDriverManager::~PlannerDriverManager() {
    for (auto& entry : drivers_) delete entry.second;
}

PlannerDriverManager& PlannerDriverManager::getInstance() {
    static PlannerDriverManager instance;
    return instance;
}

// The lock covers the lookup, not later use of the result: the manager keeps ownership, and the
// pointer dangles once that driver is deregistered.
PlannerDriver* PlannerDriverManager::getDriverByName(const CPLString& name) const {
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = drivers_.find(name);
    return found == drivers_.end() ? nullptr : found->second;
}

void PlannerDriverManager::registerDriver(PlannerDriver* driver) {
    if (driver == nullptr) return;
    // Takes ownership before anything can throw. If the name is already registered, emplace
    // inserts nothing and the new driver is deleted on return, so the caller must not use its
    // pointer afterwards.
    std::unique_ptr<PlannerDriver> owned(driver);
    const std::unique_lock<std::shared_mutex> lock(mutex_);
    if (drivers_.emplace(owned->name(), owned.get()).second) owned.release();
}

bool PlannerDriverManager::deregisterDriver(const CPLString& name) {
    const std::unique_lock<std::shared_mutex> lock(mutex_);
    const auto found = drivers_.find(name);
    if (found == drivers_.end()) return false;
    // The driver's destructor runs under the exclusive lock, so it must not call back into this
    // manager.
    delete found->second;
    drivers_.erase(found);
    return true;
}

std::vector<CPLString> PlannerDriverManager::driverNames() const {
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<CPLString> names;
    names.reserve(drivers_.size());
    for (const auto& entry : drivers_) names.push_back(entry.first);
    // Hash map order is unspecified; sorting makes the list repeatable. The comparison is
    // case-sensitive, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tq::cpl::msn
