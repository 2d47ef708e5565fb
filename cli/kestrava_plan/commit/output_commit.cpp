#include "cli/kestrava_plan/commit/output_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/commit/sqlite_copy.h"

namespace tq::cpl::msn {
namespace {

std::string reason() { return std::strerror(errno); }

[[noreturn]] void fail(const std::string& finalPath, const std::string& what) {
    throw RunError("cannot write " + finalPath + ": " + what + ": " + reason());
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// An open file descriptor, closed on destruction unless close() was called to check it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    /// Closes the file; false with errno set when that fails.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Writes all `size` bytes, retrying short and interrupted writes; false with errno set.
bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies everything from `source` to `target`; false with errno set.
bool copyAll(int source, int target) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(target, buffer, static_cast<std::size_t>(got))) return false;
    }
}

// The process's umask, read without changing it where /proc tells it.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key != "Umask:") continue;
        unsigned mask = 0;
        if (status >> std::oct >> mask) return static_cast<mode_t>(mask & 0777);
        break;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Gives `fd` the owner in `old`. Where that is not allowed (an unprivileged run replacing
// another user's file), the group alone is tried, and the set-id bits the new owner cannot
// carry are taken out of `mode`.
void keepOwner(int fd, const struct stat& old, mode_t& mode, const std::string& path,
               const std::string& finalPath) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
    if (errno != EPERM) fail(finalPath, "cannot give " + path + " the old owner");
    mode &= ~static_cast<mode_t>(S_ISUID);
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
    if (errno != EPERM) fail(finalPath, "cannot give " + path + " the old group");
    mode &= ~static_cast<mode_t>(S_ISGID);
}

// Gives the file open as `fd` the owner and mode of `old`, or those of a new file (`fresh`
// less the umask).
void applyMetadata(int fd, const struct stat* old, const std::string& path,
                   const std::string& finalPath, mode_t fresh = 0666) {
    mode_t mode = fresh & ~currentUmask();
    if (old != nullptr) {
        mode = old->st_mode & 07777;
        keepOwner(fd, *old, mode, path, finalPath);
    }
    if (fchmod(fd, mode) != 0) fail(finalPath, "cannot set the mode of " + path);
}

void syncAndClose(Descriptor& file, const std::string& path, const std::string& finalPath) {
    if (fsync(file.get()) != 0) fail(finalPath, "cannot sync " + path);
    if (!file.close()) fail(finalPath, "cannot close " + path);
}

// Copies the content of `from` into the existing file `to`, which keeps its inode and links.
void copyInPlace(const std::string& from, const std::string& to, const std::string& finalPath) {
    Descriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) fail(finalPath, "cannot read " + from);
    Descriptor target(open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!target.valid()) fail(finalPath, "cannot open " + to);
    if (!copyAll(source.get(), target.get())) fail(finalPath, "cannot copy " + from + " to " + to);
    syncAndClose(target, to, finalPath);
    if (!source.close()) fail(finalPath, "cannot close " + from);
}

// How an entry was put into place, and so how it is put back.
enum class Placement {
    None,       ///< not yet
    New,        ///< nothing had the name: renamed to it
    Exchanged,  ///< swapped with the old entry, which is now at `from`
    Renamed,    ///< the old entry was kept as `backup` first (no exchange on this file system)
    InPlace     ///< copied into the old file, whose old content is in `backup`
};

// One entry to put into place and what is needed to put the old one back.
struct Step {
    PlacedEntry entry;
    std::size_t source = 0;  ///< the index of its source
    bool folder = false;   ///< the temporary is a folder
    bool exists = false;   ///< `to` exists
    bool inPlace = false;  ///< `to` is a regular file with several links: copied into
    Placement placement = Placement::None;
    std::string backup;    ///< the kept old entry (Renamed, InPlace), or ""
    bool movedIn = false;  ///< Renamed: the new entry has the name (else the old one still has)
};

[[noreturn]] void failStep(const Step& step, const std::string& what) {
    fail(step.entry.finalPath, what);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks at what `to` names and refuses what may not be replaced: a folder by a file, a file
// by a folder, a folder of shapefiles that holds other files.
void examineTarget(Step& step) {
    struct stat old {};
    step.exists = lstat(step.entry.to.c_str(), &old) == 0;
    if (!step.exists) {
        if (errno != ENOENT) failStep(step, "cannot examine " + step.entry.to);
        return;
    }
    const bool oldFolder = S_ISDIR(old.st_mode);
    if (oldFolder && !step.folder) {
        errno = EISDIR;
        failStep(step, "cannot replace " + step.entry.to);
    }
    if (!oldFolder && step.folder) {
        errno = ENOTDIR;
        failStep(step, "cannot replace " + step.entry.to);
    }
    if (step.folder && step.entry.routeFolder)
        if (const std::optional<std::string> refusal = folderRefusal(step.entry.to))
            throw RunError("cannot write " + step.entry.finalPath + ": " + *refusal);
    step.inPlace = S_ISREG(old.st_mode) && old.st_nlink > 1;
    if (S_ISREG(old.st_mode) && isSqliteDatabase(step.entry.to))
        settleSqliteDatabase(step.entry.to, step.entry.finalPath);
}

// Gives the temporary file of `step` the owner and mode of the file it replaces (`mainOld` for
// a new companion of an existing main file, else those of a new file).
void prepareFile(const Step& step, const struct stat* mainOld) {
    struct stat old {};
    const bool regular = lstat(step.entry.to.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    Descriptor file(open(step.entry.from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) failStep(step, "cannot open " + step.entry.from);
    applyMetadata(file.get(), regular ? &old : mainOld, step.entry.from, step.entry.finalPath);
    if (!file.close()) failStep(step, "cannot close " + step.entry.from);
}

// Gives each file of the temporary folder of `step` the owner and mode of its old namesake
// (or those of a new file), the folder those of the old folder.
void prepareFolder(const Step& step) {
    for (const std::string& name : folderEntries(step.entry.from)) {
        Step file;
        file.entry = {step.entry.from + "/" + name, step.entry.to + "/" + name,
                      step.entry.finalPath};
        struct stat info {};
        if (lstat(file.entry.from.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            prepareFile(file, nullptr);
    }
    struct stat old {};
    const bool exists = stat(step.entry.to.c_str(), &old) == 0 && S_ISDIR(old.st_mode);
    Descriptor folder(
        open(step.entry.from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) failStep(step, "cannot open " + step.entry.from);
    applyMetadata(folder.get(), exists ? &old : nullptr, step.entry.from, step.entry.finalPath,
                  0777);
    if (!folder.close()) failStep(step, "cannot close " + step.entry.from);
}

// The steps of one source, each checked and its temporary given its mode and owner. The main
// entry (the last) lends its old owner and mode to new companions.
void addSteps(std::vector<Step>& steps, const CommitSource& source, std::size_t index) {
    std::vector<PlacedEntry> entries = source.entries();
    struct stat mainOld {};
    const bool mainRegular = !entries.empty() &&
                             lstat(entries.back().to.c_str(), &mainOld) == 0 &&
                             S_ISREG(mainOld.st_mode);
    for (PlacedEntry& entry : entries) {
        Step step;
        step.entry = std::move(entry);
        step.source = index;
        struct stat info {};
        if (lstat(step.entry.from.c_str(), &info) != 0)
            failStep(step, "cannot examine " + step.entry.from);
        step.folder = S_ISDIR(info.st_mode);
        examineTarget(step);
        if (step.folder)
            prepareFolder(step);
        else
            prepareFile(step, mainRegular ? &mainOld : nullptr);
        steps.push_back(std::move(step));
    }
}

// Syncs each file system the temporaries are on: one call however many files there are.
void syncFileSystems(const std::vector<Step>& steps) {
    std::map<dev_t, const Step*> systems;
    for (const Step& step : steps) {
        struct stat info {};
        if (lstat(step.entry.from.c_str(), &info) == 0) systems.emplace(info.st_dev, &step);
    }
    for (const auto& [device, step] : systems) {
        Descriptor file(open(step->entry.from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid()) failStep(*step, "cannot open " + step->entry.from);
        if (syncfs(file.get()) != 0) failStep(*step, "cannot sync " + step->entry.from);
        if (!file.close()) failStep(*step, "cannot close " + step->entry.from);
    }
}

// A name for a backup of `to` beside it that nothing has.
std::string freeBackupName(const std::string& to) {
    const std::size_t slash = to.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : to.substr(0, slash + 1);
    for (;;) {
        const std::string backup =
            directory + commitEntryName(CommitEntryKind::Backup, baseName(to));
        struct stat info {};
        if (lstat(backup.c_str(), &info) != 0) return backup;
    }
}

// Copies `path` to a new file `backup` with the same content, mode and owner.
void copyBackup(const std::string& path, const std::string& backup, const std::string& finalPath) {
    Descriptor source(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat old {};
    if (!source.valid() || fstat(source.get(), &old) != 0)
        fail(finalPath, "cannot read " + path + " to keep a copy");
    Descriptor target(open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!target.valid()) fail(finalPath, "cannot create " + backup);
    try {
        if (!copyAll(source.get(), target.get()))
            fail(finalPath, "cannot copy " + path + " to " + backup);
        applyMetadata(target.get(), &old, backup, finalPath);
        syncAndClose(target, backup, finalPath);
    } catch (const RunError&) {
        unlink(backup.c_str());
        throw;
    }
}

bool exchangeRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Where a file system cannot exchange names: the old entry is kept under a backup name first
// (a file as a second link, a folder renamed aside), then the new one renamed in.
void replaceKeepingBackup(Step& step) {
    const std::string& to = step.entry.to;
    step.backup = freeBackupName(to);
    if (step.folder) {
        if (rename(to.c_str(), step.backup.c_str()) != 0)
            failStep(step, "cannot rename " + to + " to " + step.backup);
    } else if (link(to.c_str(), step.backup.c_str()) != 0) {
        failStep(step, "cannot keep a backup of " + to);
    }
    step.placement = Placement::Renamed;
    if (rename(step.entry.from.c_str(), to.c_str()) != 0)
        failStep(step, "cannot rename " + step.entry.from + " to " + to);
    step.movedIn = true;
}

void replaceInPlace(Step& step) {
    step.backup = freeBackupName(step.entry.to);
    copyBackup(step.entry.to, step.backup, step.entry.finalPath);
    step.placement = Placement::InPlace;
    copyInPlace(step.entry.from, step.entry.to, step.entry.finalPath);
    if (unlink(step.entry.from.c_str()) != 0) failStep(step, "cannot remove " + step.entry.from);
}

// Puts the temporary of `step` into place.
void replace(Step& step) {
    const char* from = step.entry.from.c_str();
    const char* to = step.entry.to.c_str();
    if (!step.exists) {
        int result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        if (result != 0 && exchangeRefused(errno)) result = rename(from, to);
        if (result != 0)
            failStep(step, "cannot rename " + step.entry.from + " to " + step.entry.to);
        step.placement = Placement::New;
        return;
    }
    if (step.inPlace) {
        replaceInPlace(step);
        return;
    }
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
        step.placement = Placement::Exchanged;
        return;
    }
    if (!exchangeRefused(errno))
        failStep(step, "cannot rename " + step.entry.from + " to " + step.entry.to);
    replaceKeepingBackup(step);
}

// Syncs the directories of the placed entries, so that the renames survive a crash. A file
// system that cannot sync a directory (EINVAL) is let be.
void syncDirectories(const std::vector<Step>& steps) {
    std::map<std::string, std::string> finalPaths;  // directory -> an output in it
    for (const Step& step : steps) {
        finalPaths.emplace(directoryOf(step.entry.to), step.entry.finalPath);
        finalPaths.emplace(directoryOf(step.entry.from), step.entry.finalPath);
    }
    for (const auto& [directory, finalPath] : finalPaths) {
        Descriptor file(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!file.valid()) fail(finalPath, "cannot open " + directory);
        if (fsync(file.get()) != 0 && errno != EINVAL) fail(finalPath, "cannot sync " + directory);
        if (!file.close()) fail(finalPath, "cannot close " + directory);
    }
}

// Puts back the old entry of `step`; "" or what went wrong.
std::string putBack(Step& step) {
    const std::string& from = step.entry.from;
    const std::string& to = step.entry.to;
    const std::string kept = step.backup.empty() ? "" : ", the old one is in " + step.backup;
    switch (step.placement) {
    case Placement::None:
        break;
    case Placement::New:
        if (rename(to.c_str(), from.c_str()) != 0)
            return "cannot remove " + to + ": " + reason();
        break;
    case Placement::Exchanged:
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
            return "cannot put back " + to + ": " + reason() + ", the old one is in " + from;
        break;
    case Placement::Renamed:
        // A file's backup is a second name of the old file until the new one is renamed in:
        // renaming it over its own file would do nothing and leave both names.
        if (!step.folder && !step.movedIn) {
            if (unlink(step.backup.c_str()) != 0)
                return "cannot remove " + step.backup + ": " + reason();
            step.backup.clear();
            break;
        }
        if (step.folder && step.movedIn && rename(to.c_str(), from.c_str()) != 0)
            return "cannot move " + to + " back to " + from + ": " + reason() + kept;
        if (rename(step.backup.c_str(), to.c_str()) != 0)
            return "cannot put back " + to + ": " + reason() + kept;
        step.backup.clear();
        break;
    case Placement::InPlace:
        try {
            copyInPlace(step.backup, to, step.entry.finalPath);
        } catch (const RunError& error) {
            return std::string(error.what()) + kept;
        }
        break;
    }
    step.placement = Placement::None;
    return "";
}

// Removes an old entry that is no longer needed. A folder of shapefiles that holds anything
// but files of routes (something was put into it during the run) is kept.
void removeReplaced(const std::string& path, bool folder, bool routeFolder) {
    if (!folder) {
        unlink(path.c_str());
        return;
    }
    if (routeFolder) {
        removeRouteFolder(path);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Removes what was replaced: the old entries and the backups.
void removeOldEntries(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.placement == Placement::Exchanged)
            removeReplaced(step.entry.from, step.folder, step.entry.routeFolder);
        else if (!step.backup.empty())
            removeReplaced(step.backup, step.folder && step.placement == Placement::Renamed,
                           step.entry.routeFolder);
    }
}

// Puts back every old entry, the last placed first; "" or "; " and what went wrong. A backup
// that could not be put back is the only copy: it stays.
std::string putBackAll(std::vector<Step>& steps) {
    std::string problems;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string problem = putBack(*step);
        if (problem.empty()) {
            if (!step->backup.empty()) unlink(step->backup.c_str());
            step->backup.clear();
            continue;
        }
        problems += "; " + problem;
    }
    try {
        syncDirectories(steps);
    } catch (const RunError&) {
        // The old entries are back in place; only their durability is in doubt.
    }
    return problems;
}

// Writes a marker into each folder of temporaries, listing the new entries it holds by inode,
// so that a later run can tell the old entries that a stopped commit swapped in (commit_names.h).
// Returns the markers' paths.
std::vector<std::string> writePlacingMarkers(const std::vector<Step>& steps) {
    std::map<std::string, std::string> lines;  // folder -> its marker's content
    std::map<std::string, std::string> finalPaths;
    for (const Step& step : steps) {
        struct stat info {};
        if (lstat(step.entry.from.c_str(), &info) != 0)
            failStep(step, "cannot examine " + step.entry.from);
        const std::string folder = directoryOf(step.entry.from);
        lines[folder] += std::to_string(info.st_ino) + " " + baseName(step.entry.from) + "\n";
        finalPaths.emplace(folder, step.entry.finalPath);
    }
    std::vector<std::string> markers;
    try {
        for (const auto& [folder, content] : lines) {
            markers.push_back(folder + kPlacingMarker);
            writeWholeFile(markers.back(), content, finalPaths[folder]);
        }
    } catch (const RunError&) {
        for (const std::string& marker : markers) unlink(marker.c_str());
        throw;
    }
    return markers;
}

void removeMarkers(const std::vector<std::string>& markers) {
    for (const std::string& marker : markers) unlink(marker.c_str());
}

// Puts every entry into place, or puts back those placed and throws; `putBackFailed` says
// whether something could not be put back. A signal that arrives meanwhile ends the run
// afterwards with a line saying so.
void replaceAll(std::vector<Step>& steps, bool& putBackFailed) {
    try {
        for (Step& step : steps) replace(step);
        syncDirectories(steps);
    } catch (const RunError& error) {
        const std::string problems = putBackAll(steps);
        putBackFailed = !problems.empty();
        const std::string message =
            error.what() + problems +
            (putBackFailed ? "; what could not be put back is kept, and the next run with these "
                             "outputs puts it back"
                           : "");
        setInterruptLine("kestrava-plan: " + message + "\nkestrava-plan: interrupted" +
                         (problems.empty() ? ": outputs unchanged" : ""));
        throw RunError(message);
    }
}

// What the interrupt line says once every output is in place: each output and whether it
// replaced one.
std::string placedLine(const std::vector<Step>& steps,
                       const std::vector<CommitSource*>& sources) {
    std::string line = "kestrava-plan: interrupted after every output was in place:";
    std::string separator = " ";
    for (std::size_t index = 0; index < sources.size(); ++index) {
        if (sources[index] == nullptr) continue;
        std::size_t entries = 0;
        std::size_t replaced = 0;
        for (const Step& step : steps) {
            if (step.source != index) continue;
            ++entries;
            if (step.exists) ++replaced;
        }
        if (entries == 0) continue;
        const OutputPlace place = sources[index]->place();
        line += separator + place.directory + place.name;
        if (place.name.find("{id}") != std::string::npos)
            line += " (" + std::to_string(entries) + " files, " + std::to_string(replaced) +
                    " of them replaced)";
        else
            line += replaced > 0 ? " (replaced)" : " (new)";
        separator = ", ";
    }
    return line;
}

}  // namespace

void commitTogether(const std::vector<CommitSource*>& sources) {
    std::vector<Step> steps;
    for (std::size_t index = 0; index < sources.size(); ++index)
        if (sources[index] != nullptr) addSteps(steps, *sources[index], index);
    if (!steps.empty()) {
        const std::vector<std::string> markers = writePlacingMarkers(steps);
        try {
            syncFileSystems(steps);
        } catch (const RunError&) {
            removeMarkers(markers);
            throw;
        }
        const SignalCleanupDeferred deferred;
        bool putBackFailed = false;
        try {
            replaceAll(steps, putBackFailed);
        } catch (const RunError&) {
            if (!putBackFailed) {
                removeMarkers(markers);
                throw;
            }
            for (CommitSource* source : sources)
                if (source != nullptr) source->keepForRecovery();
            throw;
        }
        // Past the point of no return: a run stopped from here on leaves the new outputs.
        removeMarkers(markers);
        setInterruptLine(placedLine(steps, sources));
        removeOldEntries(steps);
        for (CommitSource* source : sources)
            if (source != nullptr) source->markCommitted();
        return;
    }
    for (CommitSource* source : sources)
        if (source != nullptr) source->markCommitted();
}

void copyIntoFile(const std::string& from, const std::string& to, const std::string& finalPath) {
    copyInPlace(from, to, finalPath);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void writeWholeFile(const std::string& path, const std::string& bytes,
                    const std::string& finalPath) {
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) fail(finalPath, "cannot create " + path);
    if (!writeAll(file.get(), bytes.data(), bytes.size())) fail(finalPath, "cannot write " + path);
    if (!file.close()) fail(finalPath, "cannot close " + path);
}

}  // namespace tq::cpl::msn
