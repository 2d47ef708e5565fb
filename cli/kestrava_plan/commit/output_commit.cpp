#include "cli/kestrava_plan/commit/output_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {
namespace {

// Backup names tried per replaced file before giving up: a name is never reused, so that a
// backup left by a killed run (the only copy of an old file then) is never overwritten.
constexpr int kBackupNames = 100;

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

// One file to put into place and what is needed to put the old one back.
struct Step {
    std::string finalPath;  ///< of the output, for messages
    std::string from;       ///< the complete temporary
    std::string to;         ///< the name it replaces
    bool folder = false;    ///< a folder: the old one is renamed aside, the new one in
    bool placed = false;    ///< a folder: the new one is in place
    bool inPlace = false;   ///< `to` has several links: copied into, not renamed over
    bool absent = false;    ///< `to` did not exist: putting back removes it
    std::string backup;     ///< the old `to`, or "" when there was none
    bool touched = false;   ///< `to` has been (perhaps partly) replaced
};

// Checks, sets the owner and mode of, and syncs the temporary of `step`; `mainOld` is the
// output's old main file, whose owner and mode a new companion file gets.
void prepareTemporary(Step& step, const struct stat* mainOld) {
    struct stat old {};
    const bool exists = lstat(step.to.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) fail(step.finalPath, "cannot examine " + step.to);
    const bool regular = exists && S_ISREG(old.st_mode);
    step.inPlace = regular && old.st_nlink > 1;
    Descriptor file(open(step.from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) fail(step.finalPath, "cannot open " + step.from);
    applyMetadata(file.get(), regular ? &old : mainOld, step.from, step.finalPath);
    syncAndClose(file, step.from, step.finalPath);
}

// Gives each file of the temporary folder of `step` the owner and mode of its old namesake
// (or those of a new file), the folder those of the old folder, and syncs them all.
void prepareFolder(const Step& step) {
    for (const std::string& name : folderEntries(step.from)) {
        Step file;
        file.finalPath = step.finalPath;
        file.from = step.from + "/" + name;
        file.to = step.to + "/" + name;
        prepareTemporary(file, nullptr);
    }
    struct stat old {};
    const bool exists = stat(step.to.c_str(), &old) == 0 && S_ISDIR(old.st_mode);
    Descriptor folder(open(step.from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) fail(step.finalPath, "cannot open " + step.from);
    applyMetadata(folder.get(), exists ? &old : nullptr, step.from, step.finalPath, 0777);
    if (fsync(folder.get()) != 0 && errno != EINVAL) fail(step.finalPath, "cannot sync " + step.from);
    if (!folder.close()) fail(step.finalPath, "cannot close " + step.from);
}

// Adds the steps of `output`, each temporary ready to be put into place.
void addSteps(std::vector<Step>& steps, const OutputFile& output,
              std::vector<OutputFile::Move> moves) {
    struct stat mainOld {};
    const bool mainRegular =
        lstat(output.targetPath().c_str(), &mainOld) == 0 && S_ISREG(mainOld.st_mode);
    for (OutputFile::Move& move : moves) {
        Step step;
        step.finalPath = output.finalPath();
        step.from = std::move(move.from);
        step.to = std::move(move.to);
        step.folder = move.folder;
        if (step.folder)
            prepareFolder(step);
        else
            prepareTemporary(step, mainRegular ? &mainOld : nullptr);
        steps.push_back(std::move(step));
    }
}

// Copies `path` to a new file `backup` with the same content, mode and owner.
bool copyBackup(const std::string& path, const std::string& backup, const std::string& finalPath) {
    Descriptor source(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat old {};
    if (!source.valid() || fstat(source.get(), &old) != 0)
        fail(finalPath, "cannot read " + path + " to keep a copy");
    Descriptor target(open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!target.valid() && errno == EEXIST) return false;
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
    return true;
}

// Backup names of `path`: this stem and a number.
std::string backupStem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".kestrava-bak-" +
           std::to_string(getpid()) + "-";
}

// Keeps the old `to` of `step` under a new name: a second hard link to it, or a copy where a
// link cannot be made or the file is written in place (a link would see the new content).
void makeBackup(Step& step) {
    if (step.folder) return;  // renamed aside when it is replaced
    struct stat old {};
    if (lstat(step.to.c_str(), &old) != 0) {
        if (errno != ENOENT) fail(step.finalPath, "cannot examine " + step.to);
        step.absent = true;
        return;
    }
    // A directory cannot be renamed over; the rename says so, and there is nothing to keep.
    if (S_ISDIR(old.st_mode)) return;
    const std::string stem = backupStem(step.to);
    for (int n = 0; n < kBackupNames; ++n) {
        const std::string backup = stem + std::to_string(n);
        if (!step.inPlace && linkat(AT_FDCWD, step.to.c_str(), AT_FDCWD, backup.c_str(), 0) == 0) {
            step.backup = backup;
            return;
        }
        if (!step.inPlace && errno == EEXIST) continue;
        if (!S_ISREG(old.st_mode)) fail(step.finalPath, "cannot keep " + step.to);
        if (copyBackup(step.to, backup, step.finalPath)) {
            step.backup = backup;
            return;
        }
    }
    errno = EEXIST;
    fail(step.finalPath, "cannot keep " + step.to);
}

// A backup folder that holds anything but files of routes (something was put into the old
// folder during the run) is kept.
void removeBackups(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.backup.empty()) continue;
        if (step.folder)
            removeRouteFolder(step.backup);
        else
            unlink(step.backup.c_str());
    }
}

void makeBackups(std::vector<Step>& steps) {
    try {
        for (Step& step : steps) makeBackup(step);
    } catch (const RunError&) {
        removeBackups(steps);
        throw;
    }
}

// Renames the old folder of `step` (if any) to a backup name that is not taken. It is checked
// again to hold only files of routes: the run may have taken long.
void moveOldFolderAside(Step& step) {
    struct stat old {};
    if (lstat(step.to.c_str(), &old) != 0) {
        if (errno != ENOENT) fail(step.finalPath, "cannot examine " + step.to);
        step.absent = true;
        return;
    }
    if (const std::optional<std::string> refusal = folderRefusal(step.to))
        throw RunError("cannot write " + step.finalPath + ": " + *refusal);
    const std::string stem = backupStem(step.to);
    for (int n = 0; n < kBackupNames; ++n) {
        const std::string backup = stem + std::to_string(n);
        if (lstat(backup.c_str(), &old) == 0) continue;
        if (rename(step.to.c_str(), backup.c_str()) != 0)
            fail(step.finalPath, "cannot rename " + step.to + " to " + backup);
        step.backup = backup;
        return;
    }
    errno = EEXIST;
    fail(step.finalPath, "cannot keep " + step.to);
}

void replaceFolder(Step& step) {
    moveOldFolderAside(step);
    step.touched = true;
    if (rename(step.from.c_str(), step.to.c_str()) != 0)
        fail(step.finalPath, "cannot rename " + step.from + " to " + step.to);
    step.placed = true;
}

// Puts the temporary of `step` into place.
void replace(Step& step) {
    if (step.folder) {
        replaceFolder(step);
        return;
    }
    step.touched = true;
    if (!step.inPlace) {
        if (rename(step.from.c_str(), step.to.c_str()) == 0) return;
        step.touched = false;
        fail(step.finalPath, "cannot rename " + step.from + " to " + step.to);
    }
    copyInPlace(step.from, step.to, step.finalPath);
    if (unlink(step.from.c_str()) != 0) fail(step.finalPath, "cannot remove " + step.from);
}

// Syncs the directories of the replaced files, so that the renames survive a crash. A file
// system that cannot sync a directory (EINVAL) is let be.
void syncDirectories(const std::vector<Step>& steps) {
    std::map<std::string, std::string> finalPaths;  // directory -> an output in it
    for (const Step& step : steps) finalPaths.emplace(directoryOf(step.to), step.finalPath);
    for (const auto& [directory, finalPath] : finalPaths) {
        Descriptor file(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!file.valid()) fail(finalPath, "cannot open " + directory);
        if (fsync(file.get()) != 0 && errno != EINVAL) fail(finalPath, "cannot sync " + directory);
        if (!file.close()) fail(finalPath, "cannot close " + directory);
    }
}

// Moves the new folder of `step` back to its temporary name (removed with the output) and
// the old one back into place; "" or what went wrong.
std::string putBackFolder(Step& step) {
    if (!step.touched) return "";
    const std::string kept = step.backup.empty() ? "" : ", the old folder is " + step.backup;
    if (step.placed && rename(step.to.c_str(), step.from.c_str()) != 0)
        return "cannot move " + step.to + " back to " + step.from + ": " + reason() + kept;
    step.placed = false;
    if (step.backup.empty()) return "";
    if (rename(step.backup.c_str(), step.to.c_str()) != 0)
        return "cannot put back " + step.to + ": " + reason() + kept;
    step.backup.clear();
    return "";
}

// Puts back the old file of `step`; "" or what went wrong.
std::string putBack(Step& step) {
    if (step.folder) return putBackFolder(step);
    if (!step.touched || (step.backup.empty() && !step.absent)) return "";
    if (step.absent)
        return unlink(step.to.c_str()) == 0 ? "" : "cannot remove " + step.to + ": " + reason();
    if (!step.inPlace)
        return rename(step.backup.c_str(), step.to.c_str()) == 0
                   ? ""
                   : "cannot put back " + step.to + ": " + reason() + ", its old content is in " +
                         step.backup;
    try {
        copyInPlace(step.backup, step.to, step.finalPath);
    } catch (const RunError& error) {
        return std::string(error.what()) + ", its old content is in " + step.backup;
    }
    unlink(step.backup.c_str());
    return "";
}

// Puts back every old file, the last replaced first; "" or "; " and what went wrong.
std::string putBackAll(std::vector<Step>& steps) {
    std::string problems;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::string problem = putBack(*step);
        if (!problem.empty()) {
            problems += "; " + problem;
            step->backup.clear();  // the only copy now: kept
        }
    }
    removeBackups(steps);
    try {
        syncDirectories(steps);
    } catch (const RunError&) {
        // The old files are back in place; only their durability is in doubt.
    }
    return problems;
}

void replaceAll(std::vector<Step>& steps) {
    try {
        for (Step& step : steps) replace(step);
        syncDirectories(steps);
    } catch (const RunError& error) {
        const std::string message = error.what();
        throw RunError(message + putBackAll(steps));
    }
}

}  // namespace

void commitTogether(const std::vector<OutputFile*>& outputs) {
    std::vector<Step> steps;
    for (const OutputFile* output : outputs)
        if (output != nullptr && !output->direct() && !output->committed())
            addSteps(steps, *output, output->moves());
    if (!steps.empty()) {
        const SignalCleanupDeferred deferred;
        makeBackups(steps);
        replaceAll(steps);
        removeBackups(steps);
    }
    for (OutputFile* output : outputs)
        if (output != nullptr) output->markCommitted();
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
