#include "cli/kestrava_plan/commit/commit_names.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

namespace tq::cpl::msn {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kTokenLength = 8;
constexpr const char* kTemporaryPrefix = ".kestrava-tmp-";
constexpr const char* kBackupPrefix = ".kestrava-bak-";
constexpr const char* kIdField = "{id}";
// Fields of /proc/PID/stat after the command's closing parenthesis up to the start time (22).
constexpr int kFieldsToStartTime = 20;

std::atomic<unsigned long> nextNumber{0};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// Reads the digits at `at` up to a '-'; advances `at` past the '-'. False when there are none.
bool readNumber(const std::string& text, std::size_t& at, unsigned long long& value) {
    const std::size_t dash = text.find('-', at);
    if (dash == std::string::npos || dash == at || dash - at > 19) return false;
    for (std::size_t i = at; i < dash; ++i)
        if (!isDigit(text[i])) return false;
    value = std::strtoull(text.c_str() + at, nullptr, 10);
    at = dash + 1;
    return true;
}

bool readToken(const std::string& text, std::size_t& at, std::string& token) {
    if (text.size() < at + kTokenLength + 1 || text[at + kTokenLength] != '-') return false;
    for (std::size_t i = at; i < at + kTokenLength; ++i)
        if (!isTokenDigit(text[i])) return false;
    token = text.substr(at, kTokenLength);
    at += kTokenLength + 1;
    return true;
}

std::string randomToken() {
    std::random_device source;
    std::uniform_int_distribution<unsigned long> draw(0, 0xffffffffUL);
    char token[kTokenLength + 1];
    std::snprintf(token, sizeof token, "%08lx", draw(source));
    return token;
}

}  // namespace

std::optional<unsigned long long> processStartTime(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command (field 2) is in parentheses and may hold spaces and parentheses itself.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < kFieldsToStartTime; ++i)
        if (!(fields >> field)) return std::nullopt;
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoull(field.c_str(), nullptr, 10);
}

const RunStamp& thisRun() {
    static const RunStamp stamp{static_cast<long>(getpid()),
                                processStartTime(getpid()).value_or(0), randomToken()};
    return stamp;
}

std::string commitEntryNameOf(CommitEntryKind kind, const std::string& name,
                              const RunStamp& stamp, unsigned long number) {
    const bool temporary = kind == CommitEntryKind::Temporary;
    const std::string prefix = std::string(temporary ? kTemporaryPrefix : kBackupPrefix) +
                               std::to_string(stamp.pid) + "-" +
                               std::to_string(stamp.startTime) + "-" + stamp.token + "-" +
                               std::to_string(number) + "-";
    const std::string part = temporary ? temporaryFolderPart(name) : name;
    const std::size_t room = kNameMax - prefix.size();
    // Too long: keep the end, where the extension is.
    return prefix + (part.size() <= room ? part : part.substr(part.size() - room));
}

std::string commitEntryName(CommitEntryKind kind, const std::string& name) {
    return commitEntryNameOf(kind, name, thisRun(), nextNumber++);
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
    unsigned long long pid = 0;
    unsigned long long number = 0;
    if (!readNumber(entryName, at, pid) || !readNumber(entryName, at, entry.run.startTime) ||
        !readToken(entryName, at, entry.run.token) || !readNumber(entryName, at, number))
        return std::nullopt;
    entry.run.pid = static_cast<long>(pid);
    entry.name = entryName.substr(at);
    if (entry.name.empty() || entry.run.pid <= 0) return std::nullopt;
    entry.shortened = entryName.size() >= kNameMax;
    return entry;
}

bool processRuns(long pid) {
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return true;  // this run's own
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool entryInUse(const CommitEntry& entry) {
    const RunStamp& self = thisRun();
    if (entry.run.pid == self.pid)
        return entry.run.startTime == self.startTime && entry.run.token == self.token;
    if (!processRuns(entry.run.pid)) return false;
    const std::optional<unsigned long long> started = processStartTime(entry.run.pid);
    return !started || *started == entry.run.startTime;
}

bool matchesNamePattern(const std::string& name, const std::string& pattern) {
    // The literal parts between the fields: the first must begin the name, the last end it,
    // and each one in between is taken where it first fits (leftmost is never worse).
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t field = pattern.find(kIdField); field != std::string::npos;
         field = pattern.find(kIdField, from)) {
        parts.push_back(pattern.substr(from, field - from));
        from = field + std::char_traits<char>::length(kIdField);
    }
    parts.push_back(pattern.substr(from));
    if (parts.size() == 1) return name == pattern;
    const std::string& first = parts.front();
    const std::string& last = parts.back();
    if (name.size() < first.size() + last.size() || !startsWith(name, first) ||
        name.compare(name.size() - last.size(), last.size(), last) != 0)
        return false;
    std::size_t at = first.size();
    const std::size_t end = name.size() - last.size();
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        const std::size_t found = name.find(parts[i], at);
        if (found == std::string::npos || found + parts[i].size() > end) return false;
        at = found + parts[i].size();
    }
    return true;
}

}  // namespace tq::cpl::msn
