#include "cli/kestrava_plan/commit/output_file.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/commit/sqlite_copy.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// More links in a chain than this is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;
constexpr long kProcFileSystem = 0x9fa0;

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

// Makes the temporary folder `path`, registered first so that a signal right after mkdir
// still finds it. Its name is this run's alone: an entry of that name is never removed.
TemporaryRegistration makeTemporaryFolder(const std::string& path, const std::string& finalPath) {
    TemporaryRegistration registration = TemporaryRegistration::folder(path);
    // Named by the folder the user knows: the temporary's name would only puzzle.
    if (mkdir(path.c_str(), 0700) != 0)
        throw RunError("cannot write " + finalPath + ": cannot create it in " +
                       (directoryOf(path).empty() ? "." : directoryOf(path)) + ": " +
                       std::strerror(errno));
    return registration;
}

}  // namespace

OutputFile::OutputFile(std::string path, OutputKind kind)
    : finalPath_(std::move(path)), folder_(kind == OutputKind::Folder) {
    const ResolvedPath resolved =
        resolveLinks(folder_ ? withoutTrailingSlashes(finalPath_) : finalPath_);
    if (!folder_ && (resolved.descriptor || writtenDirectly(finalPath_))) {
        direct_ = true;
        targetPath_ = temporaryPath_ = finalPath_;
        noteDirectOutput();
        return;
    }
    targetPath_ = resolved.path;
    directory_ = directoryOf(targetPath_);
    name_ = targetPath_.substr(directory_.size());
    temporaryFolder_ = directory_ + commitEntryName(CommitEntryKind::Temporary, name_);
    temporaryPath_ = temporaryFolder_ + "/" + name_;
    registration_ = makeTemporaryFolder(temporaryFolder_, finalPath_);
    if (folder_ && mkdir(temporaryPath_.c_str(), 0777) != 0)
        throw RunError("cannot write " + finalPath_ + ": cannot create " + temporaryPath_ + ": " +
                       std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (committed_ || direct_ || kept_) return;
    std::error_code ignored;
    std::filesystem::remove_all(temporaryFolder_, ignored);
}

std::vector<PlacedEntry> OutputFile::entries() const {
    if (direct_ || committed_) return {};
    std::vector<std::string> names = folderEntries(temporaryFolder_);
    if (std::find(names.begin(), names.end(), name_) == names.end())
        throw RunError("cannot write " + finalPath_ + ": the format wrote no file " +
                       temporaryPath_);
    if (folder_ && folderEntries(temporaryPath_).empty())
        throw RunError("cannot write " + finalPath_ + ": the format wrote no file into " +
                       temporaryPath_);
    // Companion files first, the main entry last: the final path changes only when the rest
    // is in place.
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(),
                          [this](const std::string& name) { return name != name_; });
    std::vector<PlacedEntry> placed;
    for (const std::string& name : names)
        placed.push_back({temporaryFolder_ + "/" + name, directory_ + name, finalPath_,
                          folder_ && name == name_});
    return placed;
}

void OutputFile::markCommitted() {
    if (direct_ || committed_) return;
    committed_ = true;
    // Empty now, unless an old folder that holds files of others was kept in it.
    rmdir(temporaryFolder_.c_str());
    registration_.release();
}

void OutputFile::keepForRecovery() {
    kept_ = true;
    registration_.release();
}

void OutputFile::write(const std::string& bytes) const {
    writeWholeFile(temporaryPath_, bytes, finalPath_);
}

void OutputFile::copyExisting() const {
    if (isSqliteDatabase(targetPath_)) {
        copySqliteDatabase(targetPath_, temporaryPath_, finalPath_);
        return;
    }
    std::error_code error;
    std::filesystem::copy_file(targetPath_, temporaryPath_,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw RunError("cannot write " + finalPath_ + ": cannot copy " + targetPath_ + " to " +
                       temporaryPath_ + ": " + error.message());
}

void OutputFile::commit() { commitTogether({this}); }

}  // namespace tq::cpl::msn
