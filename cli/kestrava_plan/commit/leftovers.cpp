#include "cli/kestrava_plan/commit/leftovers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/output_folder.h"

namespace tq::cpl::msn {
namespace {

constexpr const char* kIdField = "{id}";

// True when `name` is what `pattern` names, "{id}" standing for any text.
bool matches(const std::string& name, const std::string& pattern) {
    const std::size_t field = pattern.find(kIdField);
    if (field == std::string::npos) return name == pattern;
    if (name.compare(0, field, pattern, 0, field) != 0) return false;
    const std::string rest = pattern.substr(field + std::strlen(kIdField));
    for (std::size_t end = field; end <= name.size(); ++end)
        if (matches(name.substr(end), rest)) return true;
    return false;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string stoppedRun(const CommitEntry& entry) {
    return "an earlier run (process " + std::to_string(entry.pid) + ") that was stopped";
}

std::string temporaryLine(const std::string& path, const std::string& output,
                          const CommitEntry& entry) {
    return path + " was left by " + stoppedRun(entry) + ": it holds an unfinished " + output +
           ", or what " + output + " held before it was replaced; remove it once " + output +
           " is as it should be";
}

// A backup: put back when its output is missing, else reported.
std::string backupLine(const std::string& path, const std::string& output,
                       const CommitEntry& entry) {
    if (!exists(output)) {
        if (std::rename(path.c_str(), output.c_str()) == 0)
            return "restored " + output + " from " + path + ", left by " + stoppedRun(entry) +
                   " while it replaced " + output;
        return path + " holds " + output + " as it was before " + stoppedRun(entry) +
               " replaced it, and cannot be put back: " + std::strerror(errno) +
               "; rename it to " + output;
    }
    return path + " holds " + output + " as it was before " + stoppedRun(entry) +
           " replaced it; rename it over " + output + " if " + output +
           " is not as it should be, else remove it";
}

// The lines for the leftovers in one directory that belong to the outputs named `names`.
void recoverIn(const std::string& directory, const std::vector<std::string>& names,
               std::vector<std::string>& lines) {
    for (const std::string& entryName : folderEntries(directory.empty() ? "." : directory)) {
        const std::optional<CommitEntry> entry = parseCommitEntry(entryName);
        if (!entry || processRuns(entry->pid)) continue;
        for (const std::string& name : names) {
            const bool temporary = entry->kind == CommitEntryKind::Temporary;
            // A temporary folder is named after the output's name (a mission pattern as it
            // is); a backup after the file it keeps.
            const bool ours = temporary ? entry->name == temporaryFolderPart(name)
                                        : matches(entry->name, name);
            if (!ours) continue;
            const std::string path = directory + entryName;
            if (temporary)
                lines.push_back(temporaryLine(path, directory + name, *entry));
            else
                lines.push_back(backupLine(path, directory + entry->name, *entry));
            break;
        }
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
