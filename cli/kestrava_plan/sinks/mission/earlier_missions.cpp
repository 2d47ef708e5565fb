/*
 * Sorts mission files left by an earlier run by a mark read from their content, deletes the marked
 * ones and words the report. The constructor does the sorting, named() can then take a path out of
 * the unmarked list, and removeOurs() deletes, reports and empties the lists, so named() has an
 * effect only before it.
 */
#include "cli/kestrava_plan/sinks/mission/earlier_missions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <cpl_json.h>
#include <cpl_vsi.h>

namespace tq::cpl::msn {
namespace {

// Both checks compare with this exact text: if it changes, missions carrying the old one count as
// the user's and are kept.
constexpr const char* kProgram = "kestrava-plan";
// A larger file is no mission of ours.
constexpr vsi_l_offset kLargestMission = 256u << 20;
// Names listed in a line at most; then "...".
constexpr std::size_t kListed = 8;

// Whatever cannot be examined, is too large or does not parse as JSON counts as not ours, so doubt
// keeps the file. The size is tested first because Load() reads the whole file.
bool planIsOurs(const std::string& path) {
    VSIStatBufL stat {};
    if (VSIStatL(path.c_str(), &stat) != 0 ||
        static_cast<vsi_l_offset>(stat.st_size) > kLargestMission)
        return false;
    CPLJSONDocument document;
    if (!document.Load(path)) return false;
    const CPLJSONObject root = document.GetRoot();
    return root.GetString("fileType") == "Plan" && root.GetString("groundStation") == kProgram;
}

bool waylineIsOurs(const std::string& path) {
    // The braces tell GDAL where the archive's name ends, whatever its extension.
    const std::string inside = "/vsizip/{" + path + "}/wpmz/template.kml";
    VSILFILE* file = VSIFOpenL(inside.c_str(), "rb");
    if (file == nullptr) return false;
    std::string text;
    char block[4096];
    for (std::size_t read; (read = VSIFReadL(block, 1, sizeof block, file)) > 0;) {
        text.append(block, read);
        // The limit applies to the unpacked text, which a small archive can make huge; reading
        // stops once it passes 268,435,456 bytes.
        if (text.size() > kLargestMission) break;
    }
    VSIFCloseL(file);
    return text.find(std::string("<wpml:author>") + kProgram + "</wpml:author>") !=
           std::string::npos;
}

// Nine paths give the first eight followed by ", ..."; exactly eight are listed without it.
std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < kListed; ++i)
        text += (i > 0 ? ", " : "") + paths[i];
    return paths.size() > kListed ? text + ", ..." : text;
}

}  // namespace

bool writtenByThisProgram(const std::string& path, MissionFormat format) {
    switch (format) {
        case MissionFormat::Plan: return planIsOurs(path);
        case MissionFormat::Kmz: return waylineIsOurs(path);
        case MissionFormat::Waypoints: return false;
    }
    return false;
}

EarlierMissions::EarlierMissions(const std::vector<std::string>& paths, MissionFormat format,
                                 std::vector<std::string> others)
    : others_(std::move(others)) {
    for (const std::string& path : paths)
        (writtenByThisProgram(path, format) ? ours_ : theirs_).push_back(path);
}

// Affects only the report's line on unmarked files; a path sorted into ours_ is still removed.
void EarlierMissions::named(const std::string& path) {
    theirs_.erase(std::remove(theirs_.begin(), theirs_.end(), path), theirs_.end());
}

std::vector<std::string> EarlierMissions::removeOurs() {
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    std::string why;
    for (const std::string& path : ours_) {
        // A file that has already gone counts as removed, since the goal is that it is no longer
        // there.
        if (std::remove(path.c_str()) == 0 || errno == ENOENT) {
            removed.push_back(path);
        } else {
            // Only the first failure's reason is kept, and the single line for all the files that
            // stayed quotes it.
            if (why.empty()) why = std::strerror(errno);
            kept.push_back(path);
        }
    }
    std::vector<std::string> lines;
    if (!removed.empty())
        lines.push_back("--mission: removed " + std::to_string(removed.size()) +
                        (removed.size() == 1 ? " mission" : " missions") +
                        " of an earlier run that this run did not write: " + listed(removed));
    if (!kept.empty())
        lines.push_back("--mission: cannot remove " + std::to_string(kept.size()) +
                        " missions of an earlier run (" + why + "); do not fly them: " +
                        listed(kept));
    if (!theirs_.empty())
        lines.push_back("--mission: " + listed(theirs_) +
                        (theirs_.size() == 1 ? " is" : " are") +
                        " not written by this run and not marked as this program's: kept");
    if (!others_.empty())
        lines.push_back("--mission: " + listed(others_) +
                        (others_.size() == 1 ? " belongs to a target" : " belong to targets") +
                        " that this run does not plan: kept");
    // With the lists empty, a second call removes nothing and returns no lines.
    ours_.clear();
    theirs_.clear();
    others_.clear();
    return lines;
}

}  // namespace tq::cpl::msn
