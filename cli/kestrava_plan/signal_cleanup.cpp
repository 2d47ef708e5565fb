#include "cli/kestrava_plan/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tq::cpl::msn {
namespace {

// The handler may only touch lock-free atomics, plain memory, unlink() and _exit().
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free atomic ints");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlotCount = 32;
constexpr std::size_t kPathCapacity = 4096;
// Companion names: the whole temporary path plus a suffix (SQLite, GDAL side files), or its
// stem plus a suffix (the files of a shapefile).
constexpr const char* kPathSuffixes[] = {"-journal", "-wal", "-shm", ".aux.xml"};
constexpr const char* kStemSuffixes[] = {".shp", ".shx", ".dbf", ".prj",
                                         ".cpg", ".qix", ".sbn", ".sbx"};
constexpr std::size_t kLongestSuffix = 8;

enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    std::size_t length = 0;
    std::size_t stemLength = 0;
    char path[kPathCapacity] = {};
};

Slot slots[kSlotCount];
std::atomic<int> deferDepth{0};
std::atomic<int> pendingSignal{0};
std::atomic<bool> installed{false};

// Unlinks the first `length` characters of `path` followed by `suffix`.
void unlinkWithSuffix(const char* path, std::size_t length, const char* suffix) {
    char name[kPathCapacity + kLongestSuffix + 1];
    std::size_t end = 0;
    for (; end < length; ++end) name[end] = path[end];
    for (const char* c = suffix; *c != '\0'; ++c) name[end++] = *c;
    name[end] = '\0';
    unlink(name);
}

// Removes every registered temporary with its companions; async-signal-safe.
void removeRegistered() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady) continue;
        unlink(slot.path);
        for (const char* suffix : kPathSuffixes) unlinkWithSuffix(slot.path, slot.length, suffix);
        for (const char* suffix : kStemSuffixes)
            unlinkWithSuffix(slot.path, slot.stemLength, suffix);
    }
}

[[noreturn]] void cleanUpAndExit(int signal) {
    removeRegistered();
    _exit(128 + signal);
}

extern "C" void onCleanupSignal(int signal) {
    // Noted first, then the depth read: a commit that ends in between still sees the signal.
    pendingSignal.store(signal);
    if (deferDepth.load() > 0) return;
    cleanUpAndExit(signal);
}

void installHandler(int signal) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onCleanupSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalCleanup() {
    if (installed.exchange(true)) return;
    for (int signal : kSignals) installHandler(signal);
}

TemporaryRegistration::TemporaryRegistration(const std::string& path, std::size_t stemLength) {
    if (path.size() >= kPathCapacity || stemLength > path.size()) return;
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].length = path.size();
        slots[i].stemLength = stemLength;
        slots[i].state.store(kReady, std::memory_order_release);
        slot_ = i;
        return;
    }
}

TemporaryRegistration::~TemporaryRegistration() { release(); }

TemporaryRegistration::TemporaryRegistration(TemporaryRegistration&& other) noexcept
    : slot_(other.slot_) {
    other.slot_ = -1;
}

TemporaryRegistration& TemporaryRegistration::operator=(TemporaryRegistration&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void TemporaryRegistration::release() {
    if (slot_ < 0) return;
    slots[slot_].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

SignalCleanupDeferred::SignalCleanupDeferred() { deferDepth.fetch_add(1); }

SignalCleanupDeferred::~SignalCleanupDeferred() {
    if (deferDepth.fetch_sub(1) != 1) return;
    const int signal = pendingSignal.exchange(0);
    if (signal != 0) cleanUpAndExit(signal);
}

}  // namespace tq::cpl::msn
