#include "cli/kestrava_plan/sinks/mission/mission_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kIdField = "{id}";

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

bool isNumber(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// The digits of a number without its leading zeros (at least one).
std::size_t significantDigits(const std::string& number) {
    const std::size_t first = number.find_first_not_of('0');
    return first == std::string::npos ? 1 : number.size() - first;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

MissionFiles::MissionFiles(std::string pattern, const PathGuard* guard)
    : pattern_(std::move(pattern)), guard_(guard) {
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
    const std::string staging = directory_ + commitEntryName(CommitEntryKind::Temporary,
                                                             namePattern_);
    registration_ = TemporaryRegistration::folder(staging);
    if (::mkdir(staging.c_str(), 0700) != 0)
        refusePattern(pattern_,
                      "cannot make a staging folder in " + directoryName() + ": " + reason());
    staging_ = staging + "/";
}

MissionFiles::~MissionFiles() {
    if (!committed_ && !kept_) removeTree(staging_);
}

std::string MissionFiles::directoryName() const {
    return directory_.empty() ? "." : directory_;
}

std::string MissionFiles::fileNameFor(const std::string& id) const {
    return replaceAll(namePattern_, kIdField, fileNameSafe(id));
}

std::string MissionFiles::paddedNameFor(const std::string& id) const {
    if (!isNumber(id) || id.size() >= numberWidth_) return fileNameFor(id);
    return fileNameFor(std::string(numberWidth_ - id.size(), '0') + id);
}

bool MissionFiles::paddedNamesFree() const {
    std::set<std::string> names;
    for (const std::string& id : stagedIds_) {
        const std::string padded = paddedNameFor(id);
        if (!names.insert(padded).second) return false;
        if (padded == fileNameFor(id)) continue;  // checked as it was staged
        const std::string path = directory_ + padded;
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
        if (guard_ != nullptr && guard_->clash(path)) return false;
    }
    return true;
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
    // A pattern of one file name is itself among the guarded outputs, checked before planning.
    if (guard_ != nullptr && perTarget_)
        if (const std::optional<std::string> what = guard_->clash(finalPath))
            return "no mission: " + finalPath + " is " + *what;
    struct stat existing {};
    if (::lstat((directory_ + name).c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "no mission: " + finalPath + " is not a regular file; it is left as it is";
    const std::string staged = staging_ + name;
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return "no mission: " + finalPath + " is also the mission file of another target";
        if (errno == ENAMETOOLONG)
            return "no mission: the id makes a file name too long for the file system";
        throw RunError("cannot write " + finalPath + ": " + reason());
    }
    // The commit gives the file its mode and owner.
    const bool ok = writeAll(fd, text);
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        if (!ok) errno = error;
        const std::string why = reason();
        std::remove(staged.c_str());
        throw RunError("cannot write " + finalPath + ": " + why);
    }
    ++staged_;
    stagedIds_.push_back(id);
    if (isNumber(id)) numberWidth_ = std::max(numberWidth_, significantDigits(id));
    return "";
}

void MissionFiles::commit() { commitTogether({this}); }

std::vector<PlacedEntry> MissionFiles::entries() const {
    std::vector<PlacedEntry> entries;
    if (committed_) return entries;
    const bool padded = paddedNamesFree();
    for (const std::string& id : stagedIds_) {
        const std::string name = padded ? paddedNameFor(id) : fileNameFor(id);
        entries.push_back({staging_ + fileNameFor(id), directory_ + name, directory_ + name});
    }
    return entries;
}

std::set<std::string> MissionFiles::finalNames() const {
    const bool padded = paddedNamesFree();
    std::set<std::string> names;
    for (const std::string& id : stagedIds_)
        names.insert(padded ? paddedNameFor(id) : fileNameFor(id));
    return names;
}

void MissionFiles::markCommitted() {
    committed_ = true;
    ::rmdir(staging_.c_str());
    registration_.release();
}

std::vector<std::string> MissionFiles::earlierFiles() const {
    const std::size_t at = namePattern_.find(kIdField);
    const std::string prefix = perTarget_ ? namePattern_.substr(0, at) : namePattern_;
    const std::string suffix =
        perTarget_ ? namePattern_.substr(at + std::strlen(kIdField)) : std::string();
    const std::set<std::string> finalNames = this->finalNames();
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directoryName(), error)) {
        const std::string name = entry.path().filename().string();
        const bool matches =
            perTarget_ ? name.size() > prefix.size() + suffix.size() &&
                             name.compare(0, prefix.size(), prefix) == 0 &&
                             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
                       : name == prefix;
        struct stat existing {};
        if (!matches || ::lstat((directory_ + name).c_str(), &existing) != 0 ||
            !S_ISREG(existing.st_mode))
            continue;
        // This run's own file, or one it replaces, under the name the commit gives it.
        if (finalNames.count(name) > 0) continue;
        if (guard_ != nullptr && guard_->clash(directory_ + name)) continue;
        files.push_back(directory_ + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void MissionFiles::keepForRecovery() {
    kept_ = true;
    registration_.release();
}

std::string MissionFiles::leftFromEarlierRun(const std::string& id) const {
    struct stat existing {};
    // Another target's mission of this run is to replace it.
    if (::lstat((staging_ + fileNameFor(id)).c_str(), &existing) == 0) return "";
    for (const std::string& path : {directory_ + paddedNameFor(id), pathFor(id)})
        if (::lstat(path.c_str(), &existing) == 0) return path;
    return "";
}

}  // namespace tq::cpl::msn
