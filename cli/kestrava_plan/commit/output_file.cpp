#include "cli/kestrava_plan/commit/output_file.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// More links in a chain than this is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;
constexpr long kProcFileSystem = 0x9fa0;

// The position of the extension's dot in a file name, or npos (a leading dot is no extension).
std::size_t extensionDot(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// The directory part of a path with its trailing '/', or "" for a bare name.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// True for a device or a FIFO: a name that cannot be replaced, only written.
bool writtenDirectly(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

// True when `directory` is in /proc, whose links stand for open descriptors, not paths.
bool inProc(const std::string& directory) {
    struct statfs info {};
    return statfs(directory.empty() ? "." : directory.c_str(), &info) == 0 &&
           static_cast<long>(info.f_type) == kProcFileSystem;
}

// The target of the link `path`, relative targets taken from the link's directory; "" when it
// cannot be read.
std::string linkTarget(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(length));
    return target.front() == '/' ? target : directoryOf(path) + target;
}

struct ResolvedPath {
    std::string path;
    bool descriptor = false;  ///< the chain goes through /proc: an open descriptor
};

// Follows the symbolic links of the last component of `path` to the name that is replaced.
ResolvedPath resolveLinks(const std::string& path) {
    std::string current = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {current, false};
        if (inProc(directoryOf(current))) return {current, true};
        const std::string target = linkTarget(current);
        if (target.empty()) return {current, false};
        current = target;
    }
    throw RunError("cannot write " + path + ": " + std::strerror(ELOOP));
}

// `path` without the slashes that end it ("out/" names the folder "out"); "/" stays.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

OutputFile::OutputFile(std::string path, OutputKind kind)
    : finalPath_(std::move(path)), folder_(kind == OutputKind::Folder) {
    if (folder_) {
        planFolder();
        return;
    }
    const ResolvedPath resolved = resolveLinks(finalPath_);
    if (resolved.descriptor || writtenDirectly(finalPath_)) {
        direct_ = true;
        targetPath_ = temporaryPath_ = finalPath_;
        return;
    }
    targetPath_ = resolved.path;
    directory_ = directoryOf(targetPath_);
    const std::string name = targetPath_.substr(directory_.size());
    const std::size_t dot = extensionDot(name);
    finalStem_ = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // The whole final name goes into the stem, so that outputs of one run never share a stem.
    temporaryStem_ = "." + name + ".kestrava-tmp-" + std::to_string(getpid());
    temporaryPath_ = directory_ + temporaryStem_ + extension;
    // Left by an earlier process of the same id that was killed: no driver should open it.
    for (const std::string& entry : temporaryEntries()) std::remove((directory_ + entry).c_str());
    registration_ = TemporaryRegistration(temporaryPath_, directory_.size() + temporaryStem_.size());
}

void OutputFile::planFolder() {
    targetPath_ = resolveLinks(withoutTrailingSlashes(finalPath_)).path;
    directory_ = directoryOf(targetPath_);
    temporaryStem_ =
        "." + targetPath_.substr(directory_.size()) + ".kestrava-tmp-" + std::to_string(getpid());
    temporaryPath_ = directory_ + temporaryStem_;
    // Left by an earlier process of the same id that was killed.
    removeTemporaryFolder(temporaryPath_);
    // Registered first: a signal right after mkdir still finds it.
    registration_ = TemporaryRegistration::folder(temporaryPath_);
    if (mkdir(temporaryPath_.c_str(), 0777) != 0)
        throw RunError("cannot write " + finalPath_ + ": cannot create " + temporaryPath_ + ": " +
                       std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (committed_ || direct_) return;
    if (folder_) {
        removeTemporaryFolder(temporaryPath_);
        return;
    }
    for (const std::string& entry : temporaryEntries()) std::remove((directory_ + entry).c_str());
}

std::vector<std::string> OutputFile::temporaryEntries() const {
    std::vector<std::string> entries;
    std::error_code error;
    const std::filesystem::path directory = directory_.empty() ? "." : directory_;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        const bool sameStem =
            name.compare(0, temporaryStem_.size(), temporaryStem_) == 0 &&
            (name.size() == temporaryStem_.size() || name[temporaryStem_.size()] == '.');
        if (sameStem) entries.push_back(name);
    }
    return entries;
}

std::vector<OutputFile::Move> OutputFile::folderMoves() const {
    if (folderEntries(temporaryPath_).empty())
        throw RunError("cannot write " + finalPath_ + ": the format wrote no file into " +
                       temporaryPath_);
    return {{temporaryPath_, targetPath_, true}};
}

std::vector<OutputFile::Move> OutputFile::moves() const {
    if (folder_) return folderMoves();
    const std::string mainName = temporaryPath_.substr(directory_.size());
    std::vector<std::string> entries = temporaryEntries();
    if (std::find(entries.begin(), entries.end(), mainName) == entries.end())
        throw RunError("cannot write " + finalPath_ + ": the format wrote no file " +
                       temporaryPath_);
    // Companion files first, the main file last: the final path appears only when complete.
    std::stable_partition(entries.begin(), entries.end(),
                          [&mainName](const std::string& name) { return name != mainName; });
    std::vector<Move> moves;
    for (const std::string& entry : entries)
        moves.push_back(
            {directory_ + entry, directory_ + finalStem_ + entry.substr(temporaryStem_.size())});
    return moves;
}

void OutputFile::markCommitted() {
    committed_ = true;
    registration_.release();
}

void OutputFile::write(const std::string& bytes) const {
    writeWholeFile(temporaryPath_, bytes, finalPath_);
}

void OutputFile::commit() { commitTogether({this}); }

}  // namespace tq::cpl::msn
