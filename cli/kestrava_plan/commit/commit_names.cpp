#include "cli/kestrava_plan/commit/commit_names.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tq::cpl::msn {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr const char* kTemporaryPrefix = ".kestrava-tmp-";
constexpr const char* kBackupPrefix = ".kestrava-bak-";

std::atomic<unsigned long> nextNumber{0};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Reads the digits at `at` up to a '-'; advances `at` past the '-'. False when there are none.
bool readNumber(const std::string& text, std::size_t& at, long& value) {
    const std::size_t dash = text.find('-', at);
    if (dash == std::string::npos || dash == at || dash - at > 18) return false;
    for (std::size_t i = at; i < dash; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    value = std::strtol(text.c_str() + at, nullptr, 10);
    at = dash + 1;
    return true;
}

}  // namespace

std::string commitEntryName(CommitEntryKind kind, const std::string& name) {
    const bool temporary = kind == CommitEntryKind::Temporary;
    const std::string prefix = std::string(temporary ? kTemporaryPrefix : kBackupPrefix) +
                               std::to_string(getpid()) + "-" +
                               std::to_string(nextNumber++) + "-";
    const std::string part = temporary ? temporaryFolderPart(name) : name;
    const std::size_t room = kNameMax - prefix.size();
    // Too long: keep the end, where the extension is.
    return prefix + (part.size() <= room ? part : part.substr(part.size() - room));
}

std::string temporaryFolderPart(const std::string& name) {
    std::string part = name;
    for (char& c : part)
        if (c == '.') c = '_';
    return part;
}

std::optional<CommitEntry> parseCommitEntry(const std::string& entryName) {
    CommitEntry entry;
    std::size_t at = 0;
    if (startsWith(entryName, kTemporaryPrefix)) {
        entry.kind = CommitEntryKind::Temporary;
        at = std::char_traits<char>::length(kTemporaryPrefix);
    } else if (startsWith(entryName, kBackupPrefix)) {
        entry.kind = CommitEntryKind::Backup;
        at = std::char_traits<char>::length(kBackupPrefix);
    } else {
        return std::nullopt;
    }
    long number = 0;
    if (!readNumber(entryName, at, entry.pid) || !readNumber(entryName, at, number))
        return std::nullopt;
    entry.name = entryName.substr(at);
    if (entry.name.empty()) return std::nullopt;
    return entry;
}

bool processRuns(long pid) {
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return true;  // this run's own
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace tq::cpl::msn
