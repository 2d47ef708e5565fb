#include "cli/kestrava_plan/commit/path_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// The absolute name of `path` with its existing part resolved; `path` itself when that fails.
std::string resolvedName(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const std::filesystem::path name = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.string() : name.string();
}

bool regularDescriptor(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool sameInode(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void PathGuard::addInput(const std::string& path, const std::string& what) {
    if (path.empty()) return;
    if (path == "-") {
        if (regularDescriptor(STDIN_FILENO)) known_.push_back({"/dev/stdin", what, false});
        return;
    }
    known_.push_back({resolvedName(path), what, false});
}

void PathGuard::addStandardOutput(const std::string& what) {
    // A terminal or a pipe is no file that anything could be lost from.
    if (!regularDescriptor(STDOUT_FILENO)) return;
    for (const Known& known : known_)
        if (sameInode(known.name, "/dev/stdout"))
            throw RunError("standard output: that is " + std::string(known.output ? "also " : "") +
                           known.what);
    known_.push_back({"/dev/stdout", what, true});
}

void PathGuard::addOutput(const std::string& path, const std::string& option,
                          const std::string& what) {
    if (path.empty()) return;
    if (path == "-") {
        addStandardOutput(what);
        return;
    }
    if (const std::optional<const Known*> other = find(path))
        throw RunError(option + " " + path + ": that is " + ((*other)->output ? "also " : "") +
                       (*other)->what);
    known_.push_back({resolvedName(path), what, true});
}

std::optional<std::string> PathGuard::clash(const std::string& path) const {
    if (const std::optional<const Known*> other = find(path)) return (*other)->what;
    return std::nullopt;
}

std::optional<const PathGuard::Known*> PathGuard::find(const std::string& path) const {
    const std::string name = resolvedName(path);
    for (const Known& known : known_)
        if (known.name == name || sameInode(known.name, path)) return &known;
    return std::nullopt;
}

}  // namespace tq::cpl::msn
