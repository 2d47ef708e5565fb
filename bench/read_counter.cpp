#include "bench/read_counter.h"

#include <mutex>
#include <utility>
#include <vector>

#include <cpl_vsi.h>

namespace tq::cpl::msn::bench {
namespace {

constexpr const char* kPrefix = "/vsicount/";

std::mutex& readsMutex() {
    static std::mutex mutex;
    return mutex;
}

// (offset, bytes) of every read.
std::vector<std::pair<std::uint64_t, std::size_t>>& reads() {
    static std::vector<std::pair<std::uint64_t, std::size_t>> all;
    return all;
}

// GDAL hands the callbacks the name without the prefix.
std::string realPath(const char* name) { return name; }

int statFile(void*, const char* name, VSIStatBufL* stat, int flags) {
    return VSIStatExL(realPath(name).c_str(), stat, flags);
}

void* openFile(void*, const char* name, const char* access) {
    return VSIFOpenL(realPath(name).c_str(), access);
}

vsi_l_offset tellFile(void* file) { return VSIFTellL(static_cast<VSILFILE*>(file)); }

int seekFile(void* file, vsi_l_offset offset, int whence) {
    return VSIFSeekL(static_cast<VSILFILE*>(file), offset, whence);
}

size_t readFile(void* file, void* buffer, size_t size, size_t count) {
    auto* f = static_cast<VSILFILE*>(file);
    const vsi_l_offset at = VSIFTellL(f);
    const size_t got = VSIFReadL(buffer, size, count, f);
    const std::lock_guard<std::mutex> lock(readsMutex());
    reads().emplace_back(at, size * count);
    return got;
}

int eofFile(void* file) { return VSIFEofL(static_cast<VSILFILE*>(file)); }

int closeFile(void* file) { return VSIFCloseL(static_cast<VSILFILE*>(file)); }

}  // namespace

void installReadCounter() {
    static const bool installed = [] {
        VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
        callbacks->stat = statFile;
        callbacks->open = openFile;
        callbacks->tell = tellFile;
        callbacks->seek = seekFile;
        callbacks->read = readFile;
        callbacks->eof = eofFile;
        callbacks->close = closeFile;
        const bool ok = VSIInstallPluginHandler(kPrefix, callbacks) == 0;
        VSIFreeFilesystemPluginCallbacksStruct(callbacks);
        return ok;
    }();
    (void)installed;
}

std::string countedPath(const std::string& path) { return kPrefix + path; }

std::map<std::uint64_t, std::size_t> readsOfSize(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(readsMutex());
    std::map<std::uint64_t, std::size_t> counts;
    for (const auto& [offset, size] : reads())
        if (size == bytes) ++counts[offset];
    return counts;
}

void resetReadCounts() {
    const std::lock_guard<std::mutex> lock(readsMutex());
    reads().clear();
}

}  // namespace tq::cpl::msn::bench
