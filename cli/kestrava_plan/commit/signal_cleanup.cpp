#include "cli/kestrava_plan/commit/signal_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace tq::cpl::msn {
namespace {

// The handler may only touch lock-free atomics, plain memory, unlink() and _exit().
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free atomic ints");

// SIGPIPE: a reader of standard output that stops early (head); SIGABRT: a failed assertion or
// std::terminate.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};
// Levels of folders below a temporary folder that the handler descends into.
constexpr int kFolderDepth = 4;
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
    bool folder = false;
    char path[kPathCapacity] = {};
};

Slot slots[kSlotCount];

// The interrupt line, in two buffers: the one not shown is filled, then shown.
constexpr std::size_t kLineCapacity = 4096;
struct InterruptLine {
    std::size_t length = 0;
    char text[kLineCapacity] = {};
};
InterruptLine interruptLines[2];
std::atomic<int> shownLine{-1};  ///< -1: the default line
std::atomic<bool> directOutput{false};
constexpr char kUnchanged[] = "kestrava-plan: interrupted: outputs unchanged\n";
constexpr char kDirectIncomplete[] =
    "kestrava-plan: interrupted: no file was replaced; what went to standard output, a device "
    "or a pipe is incomplete\n";

void writeAllToStandardError(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Writes the interrupt line; async-signal-safe.
void writeInterruptLine() {
    const int shown = shownLine.load(std::memory_order_acquire);
    if (shown >= 0) {
        writeAllToStandardError(interruptLines[shown].text, interruptLines[shown].length);
    } else if (directOutput.load()) {
        writeAllToStandardError(kDirectIncomplete, sizeof kDirectIncomplete - 1);
    } else {
        writeAllToStandardError(kUnchanged, sizeof kUnchanged - 1);
    }
}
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

// The layout of the records getdents64 fills in (the C library declares none).
struct DirectoryRecord {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void removeFolderAt(int parent, const char* name, int depth);

// Removes the entries of the open directory `fd`, folders with what they hold; false when it
// has none left that could be removed.
bool removeSomeEntries(int fd, int depth) {
    alignas(DirectoryRecord) char buffer[4096];
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    const long bytes = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    bool found = false;
    for (long at = 0; at < bytes;) {
        const auto* record = reinterpret_cast<const DirectoryRecord*>(buffer + at);
        at += record->length;
        if (isDotOrDotDot(record->name)) continue;
        if (unlinkat(fd, record->name, 0) == 0) {
            found = true;
        } else if (errno == EISDIR && depth < kFolderDepth) {
            removeFolderAt(fd, record->name, depth + 1);
            found = unlinkat(fd, record->name, AT_REMOVEDIR) == 0 || found;
        }
    }
    return found;
}

// Removes the folder `name` in the open directory `parent` with everything in it, with system
// calls only (no opendir, which allocates): async-signal-safe.
void removeFolderAt(int parent, const char* name, int depth) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    // Bounded: each round removes what one buffer lists, and a folder of ours is small.
    for (int round = 0; round < 100000 && removeSomeEntries(fd, depth); ++round) {
    }
    close(fd);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void removeFolder(const char* path) { removeFolderAt(AT_FDCWD, path, 0); }

// Removes every registered temporary with its companions; async-signal-safe.
void removeRegistered() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady) continue;
        if (slot.folder) {
            removeFolder(slot.path);
            continue;
        }
        if (unlink(slot.path) != 0 && errno == EISDIR) removeFolder(slot.path);
        for (const char* suffix : kPathSuffixes) unlinkWithSuffix(slot.path, slot.length, suffix);
        for (const char* suffix : kStemSuffixes)
            unlinkWithSuffix(slot.path, slot.stemLength, suffix);
    }
}

[[noreturn]] void cleanUpAndExit(int signal) {
    removeRegistered();
    writeInterruptLine();
    _exit(128 + signal);
}

// SIGABRT is raised again after the clean-up with its default action, so that a core dump (and
// the status a shell reports) stays what it would have been.
[[noreturn]] void cleanUpAndAbort() {
    removeRegistered();
    signal(SIGABRT, SIG_DFL);
    sigset_t abort;
    sigemptyset(&abort);
    sigaddset(&abort, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &abort, nullptr);
    raise(SIGABRT);
    _exit(128 + SIGABRT);
}

extern "C" void onCleanupSignal(int signal) {
    // Noted first, then the depth read: a commit that ends in between still sees the signal.
    if (signal == SIGABRT) cleanUpAndAbort();  // the process cannot go on: no deferring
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

// Fills a free slot with the temporary; its index, or -1 when it does not fit.
int takeSlot(const std::string& path, std::size_t stemLength, bool folder) {
    if (path.size() >= kPathCapacity || stemLength > path.size()) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].length = path.size();
        slots[i].stemLength = stemLength;
        slots[i].folder = folder;
        slots[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

void setInterruptLine(const std::string& line) {
    const int next = shownLine.load() == 0 ? 1 : 0;
    InterruptLine& target = interruptLines[next];
    const std::size_t length = std::min(line.size(), kLineCapacity - 1);
    std::memcpy(target.text, line.data(), length);
    target.text[length] = '\n';
    target.length = length + 1;
    shownLine.store(next, std::memory_order_release);
}

void noteDirectOutput() { directOutput.store(true); }

void installSignalCleanup() {
    if (installed.exchange(true)) return;
    for (int signal : kSignals) installHandler(signal);
}

TemporaryRegistration::TemporaryRegistration(const std::string& path, std::size_t stemLength)
    : slot_(takeSlot(path, stemLength, false)) {}

TemporaryRegistration TemporaryRegistration::folder(const std::string& path) {
    TemporaryRegistration registration;
    registration.slot_ = takeSlot(path, path.size(), true);
    return registration;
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
