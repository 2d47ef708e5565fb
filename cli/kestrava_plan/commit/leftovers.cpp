#include "cli/kestrava_plan/commit/leftovers.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// A leftover of a stopped run found beside an output, and the output it belongs to.
struct Leftover {
    std::string path;    ///< the leftover itself
    std::string output;  ///< the output's path, or its pattern for a staging folder
    CommitEntry entry;
};

using RunKey = std::tuple<long, unsigned long long, std::string>;

RunKey keyOf(const RunStamp& run) { return {run.pid, run.startTime, run.token}; }

std::optional<struct stat> statOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::string stoppedRun(const CommitEntry& entry) {
    return "an earlier run (process " + std::to_string(entry.run.pid) + ") that was stopped";
}

std::string reason() { return std::strerror(errno); }

bool removeTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

// The entries a stopped commit meant to put into place from `folder`: name and inode.
std::map<std::string, ino_t> placingList(const std::string& folder) {
    std::map<std::string, ino_t> entries;
    std::ifstream marker(folder + "/" + kPlacingMarker);
    std::string line;
    while (std::getline(marker, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space == 0) continue;
        entries[line.substr(space + 1)] =
            static_cast<ino_t>(std::strtoull(line.c_str(), nullptr, 10));
    }
    return entries;
}

bool placing(const std::string& folder) {
    return statOf(folder + "/" + kPlacingMarker).has_value();
}

// Exchanges back each old entry that a stopped commit had swapped into `folder`, counting them
// in `restored`; "" or what went wrong.
std::string exchangeBack(const std::string& directory, const std::string& folder,
                         std::size_t& restored) {
    for (const auto& [name, newInode] : placingList(folder)) {
        const std::optional<struct stat> waiting = statOf(folder + "/" + name);
        const std::optional<struct stat> placed = statOf(directory + name);
        // Not yet placed (the new entry still waits), or placed where nothing was before: no
        // old entry to put back.
        if (!waiting || waiting->st_ino == newInode) continue;
        const std::string from = folder + "/" + name;
        const std::string to = directory + name;
        const int result =
            placed && placed->st_ino == newInode
                ? renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE)
                : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0) return "cannot put " + from + " back to " + to + ": " + reason();
        ++restored;
    }
    return "";
}

std::string restoredLine(const Leftover& left, bool sameFile) {
    return "restored " + left.output + (sameFile ? " (every name of that file)" : "") +
           " from " + left.path + ", left by " + stoppedRun(left.entry) + " while it replaced " +
           left.output + "; " + left.path + " is removed";
}

// Undoes what a stopped commit did with the folder `left` and removes it. Without a marker the
// folder holds an unfinished output (stopped before its commit) or the old one (stopped after
// every output was in place): nothing to put back.
std::string temporaryLine(const std::string& directory, const Leftover& left) {
    const bool inCommit = placing(left.path);
    std::size_t restored = 0;
    if (inCommit) {
        const std::string problem = exchangeBack(directory, left.path, restored);
        if (!problem.empty())
            return left.path + " was left by " + stoppedRun(left.entry) + " while it replaced " +
                   left.output + ", and holds what it replaced: " + problem;
    }
    if (!removeTree(left.path))
        return left.path + " was left by " + stoppedRun(left.entry) +
               (restored > 0 ? ", which put back " + left.output : "") + ", cannot be removed";
    if (restored > 0) return restoredLine(left, false);
    return "removed " + left.path + ", left by " + stoppedRun(left.entry) +
           (inCommit ? " before it replaced " + left.output
                     : " (an unfinished " + left.output + ", or the one it had replaced)");
}

// Puts the backup `left` back over its existing output: into the same file when that has
// several names, else by a rename; "" or what went wrong.
std::string putBackOver(const Leftover& left, const struct stat& output,
                        const struct stat& backup) {
    if (S_ISDIR(backup.st_mode)) {
        if (!S_ISDIR(output.st_mode) || !removeRouteFolder(left.output))
            return left.output + " holds files this program does not write";
    } else if (S_ISREG(output.st_mode) && output.st_nlink > 1) {
        try {
            copyIntoFile(left.path, left.output, left.output);
        } catch (const RunError& error) {
            return error.what();
        }
        return unlink(left.path.c_str()) == 0 ? "" : "cannot remove it: " + reason();
    }
    return std::rename(left.path.c_str(), left.output.c_str()) == 0 ? "" : reason();
}

std::string backupLine(const Leftover& left, bool commitUnfinished) {
    const std::optional<struct stat> backup = statOf(left.path);
    const std::optional<struct stat> output = statOf(left.output);
    const std::string by = ", left by " + stoppedRun(left.entry);
    if (!backup) return "";
    std::string problem;
    if (!output) {
        if (std::rename(left.path.c_str(), left.output.c_str()) == 0)
            return "restored " + left.output + " from " + left.path + by + " while it replaced " +
                   left.output;
        problem = reason();
    } else if (output->st_dev == backup->st_dev && output->st_ino == backup->st_ino) {
        // A second name made before the output was replaced: the output is the old one.
        if (unlink(left.path.c_str()) == 0)
            return "removed " + left.path + ", a second name of " + left.output + by;
        problem = "cannot remove it: " + reason();
    } else if (commitUnfinished) {
        problem = putBackOver(left, *output, *backup);
        if (problem.empty()) return restoredLine(left, output->st_nlink > 1);
    } else {
        // Every output of that run was in place: the backup is of what it replaced.
        const bool removed = S_ISDIR(backup->st_mode) ? removeRouteFolder(left.path)
                                                      : unlink(left.path.c_str()) == 0;
        if (removed)
            return "removed " + left.path + by + " after it had replaced " + left.output +
                   " (the old " + left.output + ")";
        problem = "cannot remove it";
    }
    return left.path + " holds " + left.output + " as it was before " + stoppedRun(left.entry) +
           " replaced it, and cannot be put back: " + problem + "; rename it to " + left.output;
}

// The output among `names` that the leftover `entry` belongs to, or nothing.
std::optional<std::string> ownerOf(const CommitEntry& entry,
                                   const std::vector<std::string>& names) {
    const auto sameOrEnd = [&entry](const std::string& whole) {
        return entry.name == whole ||
               (entry.shortened && whole.size() > entry.name.size() &&
                whole.compare(whole.size() - entry.name.size(), entry.name.size(),
                              entry.name) == 0);
    };
    for (const std::string& name : names) {
        // A temporary folder is named after the output's name (a mission pattern as it is);
        // a backup after the file it keeps.
        if (entry.kind == CommitEntryKind::Temporary) {
            if (sameOrEnd(temporaryFolderPart(name))) return name;
        } else if (matchesNamePattern(entry.name, name)) {
            return entry.name;
        }
    }
    return std::nullopt;
}

// The leftovers in one directory that belong to the outputs named `names`: their folders of
// temporaries first (an old entry waiting there is put back), then their backups.
void recoverIn(const std::string& directory, const std::vector<std::string>& names,
               std::vector<std::string>& lines) {
    std::vector<Leftover> folders;
    std::vector<Leftover> backups;
    std::set<RunKey> unfinishedCommits;  // runs stopped while they put outputs into place
    for (const std::string& entryName : folderEntries(directory.empty() ? "." : directory)) {
        const std::optional<CommitEntry> entry = parseCommitEntry(entryName);
        if (!entry || entryInUse(*entry)) continue;
        const std::string path = directory + entryName;
        if (entry->kind == CommitEntryKind::Temporary && placing(path))
            unfinishedCommits.insert(keyOf(entry->run));
        const std::optional<std::string> owner = ownerOf(*entry, names);
        if (!owner) continue;
        (entry->kind == CommitEntryKind::Temporary ? folders : backups)
            .push_back({path, directory + *owner, *entry});
    }
    for (const Leftover& left : folders) lines.push_back(temporaryLine(directory, left));
    for (const Leftover& left : backups) {
        const std::string line =
            backupLine(left, unfinishedCommits.count(keyOf(left.entry.run)) > 0);
        if (!line.empty()) lines.push_back(line);
    }
}

}  // namespace

std::vector<std::string> recoverLeftovers(const std::vector<OutputPlace>& places) {
    std::map<std::string, std::vector<std::string>> byDirectory;
    for (const OutputPlace& place : places)
        if (!place.name.empty()) byDirectory[place.directory].push_back(place.name);
    std::vector<std::string> lines;
    for (const auto& [directory, names] : byDirectory) recoverIn(directory, names, lines);
    return lines;
}

}  // namespace tq::cpl::msn
