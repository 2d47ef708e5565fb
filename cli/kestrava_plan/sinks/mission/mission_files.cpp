#include "cli/kestrava_plan/sinks/mission/mission_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kIdField = "{id}";
// A replaced file's backup sits beside the staged files, under the name with this suffix (no
// staged name has it: they end in ".plan", ".waypoints" or ".kmz").
constexpr const char* kBackupSuffix = ".replaced";

std::string reason() { return std::strerror(errno); }

[[noreturn]] void refusePattern(const std::string& pattern, const std::string& why) {
    throw RunError("--mission " + pattern + ": " + why);
}

// Bytes that are safe in a file name on every system; the rest become '_'.
// A leading '.' would hide the file; an empty id would leave the name without it.
std::string fileNameSafe(const std::string& id) {
    std::string safe = id.empty() ? "_" : id;
    for (char& c : safe) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!keep) c = '_';
    }
    if (safe[0] == '.') safe[0] = '_';
    return safe;
}

// The same file, or the same place for a file that does not exist yet.
bool samePlace(const std::string& a, const std::string& b) {
    if (sameFile(a, b)) return true;
    std::error_code error;
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, error);
    return !error && left == right;
}

std::string replaceAll(std::string text, const std::string& field, const std::string& value) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

bool writeAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Syncs the whole file system that holds `directory`: one call for every staged file.
bool syncFileSystem(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    return ::close(fd) == 0 && synced;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

MissionFiles::MissionFiles(std::string pattern, std::vector<OtherFile> others)
    : pattern_(std::move(pattern)), others_(std::move(others)) {
    const std::optional<MissionFormat> format = missionFormatOf(pattern_);
    if (!format) refusePattern(pattern_, "the file name must end in .plan, .waypoints or .kmz");
    format_ = *format;
    const std::size_t slash = pattern_.find_last_of('/');
    directory_ = slash == std::string::npos ? "" : pattern_.substr(0, slash + 1);
    namePattern_ = pattern_.substr(directory_.size());
    if (directory_.find(kIdField) != std::string::npos)
        refusePattern(pattern_, "{id} may only be in the file name, not in its directory");
    perTarget_ = namePattern_.find(kIdField) != std::string::npos;
    struct stat status {};
    if (::stat(directoryName().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        refusePattern(pattern_, "the directory " + directoryName() + " does not exist");
    std::string staging = directory_ + ".kestrava-missions-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(staging.data()) == nullptr)
        refusePattern(pattern_,
                      "cannot make a staging directory in " + directoryName() + ": " + reason());
    staging_ = staging + "/";
    registration_ = TemporaryRegistration::folder(staging);
}

MissionFiles::~MissionFiles() {
    // A backup that could not be put back is the only copy of a user's file: it stays.
    if (!keepStaging_) removeTree(staging_);
}

std::string MissionFiles::directoryName() const {
    return directory_.empty() ? "." : directory_;
}

std::string MissionFiles::fileNameFor(const std::string& id) const {
    return replaceAll(namePattern_, kIdField, fileNameSafe(id));
}

std::string MissionFiles::pathFor(const std::string& id) const {
    return directory_ + fileNameFor(id);
}

std::string MissionFiles::stage(const std::string& id, const std::string& text) {
    if (!perTarget_ && staged_ > 0)
        refusePattern(pattern_, "names one file, but the input has more than one target; put "
                                "{id} into the name");
    const std::string name = fileNameFor(id);
    const std::string finalPath = pathFor(id);
    for (const OtherFile& other : others_)
        if (!other.path.empty() && samePlace(finalPath, other.path))
            return "no mission: " + finalPath + " is " + other.what;
    struct stat existing {};
    mode_t mode = 0666;
    bool replaces = false;
    if (::lstat((directory_ + name).c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1)
            return "no mission: " + finalPath +
                   " is not a regular file with one name; it is left as it is";
        mode = existing.st_mode & 07777;
        replaces = true;
    }
    const std::string staged = staging_ + name;
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST)
            return "no mission: " + finalPath + " is also the mission file of another target";
        if (errno == ENAMETOOLONG)
            return "no mission: the id makes a file name too long for the file system";
        throw RunError("cannot write " + finalPath + ": " + reason());
    }
    // The mode of a replaced file is kept, whatever the umask.
    bool ok = !replaces || ::fchmod(fd, mode) == 0;
    ok = ok && writeAll(fd, text);
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        if (!ok) errno = error;
        const std::string why = reason();
        std::remove(staged.c_str());
        throw RunError("cannot write " + finalPath + ": " + why);
    }
    ++staged_;
    return "";
}

void MissionFiles::commit() {
    if (staged_ == 0) return;
    if (!syncFileSystem(staging_)) throw RunError("cannot write " + pattern_ + ": " + reason());
    const SignalCleanupDeferred holdSignals;
    std::vector<std::string> staged;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(staging_, error))
        if (entry.is_regular_file()) staged.push_back(entry.path().filename().string());
    for (const std::string& name : staged) {
        const std::string finalPath = directory_ + name;
        const std::string backup = staging_ + name + kBackupSuffix;
        const bool replaces = ::link(finalPath.c_str(), backup.c_str()) == 0;
        if (!replaces && errno != ENOENT) {
            const std::string why = reason();
            rollback();
            throw RunError("cannot write " + finalPath + ": cannot keep a backup: " + why);
        }
        if (::rename((staging_ + name).c_str(), finalPath.c_str()) != 0) {
            const std::string why = reason();
            if (replaces) std::remove(backup.c_str());
            rollback();
            throw RunError("cannot write " + finalPath + ": " + why);
        }
        moved_.push_back(name);
    }
    if (error || !syncDirectory(directoryName())) {
        const std::string why = error ? error.message() : reason();
        rollback();
        throw RunError("cannot write " + pattern_ + ": " + why);
    }
}

std::string MissionFiles::leftFromEarlierRun(const std::string& id) const {
    struct stat existing {};
    // Another target's mission of this run is to replace it.
    if (::lstat((staging_ + fileNameFor(id)).c_str(), &existing) == 0) return "";
    const std::string path = pathFor(id);
    return ::lstat(path.c_str(), &existing) == 0 ? path : "";
}

std::string MissionFiles::keptBackups() const { return keepStaging_ ? staging_ : ""; }

void MissionFiles::rollback() noexcept {
    for (const std::string& name : moved_) {
        const std::string finalPath = directory_ + name;
        const std::string backup = staging_ + name + kBackupSuffix;
        if (::rename(backup.c_str(), finalPath.c_str()) == 0) continue;
        if (errno == ENOENT)
            std::remove(finalPath.c_str());  // the file is new: there is nothing to put back
        else
            keepStaging_ = true;
    }
    if (keepStaging_) registration_.release();
    moved_.clear();
    syncDirectory(directoryName());
}

}  // namespace tq::cpl::msn
