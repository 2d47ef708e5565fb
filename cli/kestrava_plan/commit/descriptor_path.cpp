#include "cli/kestrava_plan/commit/descriptor_path.h"

#include <fcntl.h>

#include <cstdlib>

namespace tq::cpl::msn {
namespace {

// The number after `prefix` in `path`, or -1.
int numberAfter(const std::string& path, const std::string& prefix) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return -1;
    for (std::size_t i = prefix.size(); i < path.size(); ++i)
        if (path[i] < '0' || path[i] > '9' || i - prefix.size() > 8) return -1;
    return std::atoi(path.c_str() + prefix.size());
}

}  // namespace

int descriptorOf(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const int fd = numberAfter(path, "/dev/fd/");
    return fd >= 0 ? fd : numberAfter(path, "/proc/self/fd/");
}

bool appendingDescriptor(const std::string& path) {
    const int fd = descriptorOf(path);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0;
}

}  // namespace tq::cpl::msn
