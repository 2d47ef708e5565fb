/*
 * Groups notes under a key, the shared words or else the line itself, with index_ giving each
 * key's position in reasons_ so that lines() keeps first-seen order.
 */
#include "cli/kestrava_plan/reporting/repeated_lines.h"

namespace tq::cpl::msn {

void RepeatedLines::add(const std::string& label, const std::string& id, const TargetNote& note) {
    const std::string& key = note.shared.empty() ? note.line : note.shared;
    const auto [found, added] = index_.emplace(key, reasons_.size());
    if (added) reasons_.push_back({key, label + ": " + note.line, 0, {}, ""});
    Reason* reason = &reasons_[found->second];
    // Only the last id is compared, so one target's notes have to arrive together: ids 1, 1, 2
    // count as two, while 1, 2, 1 would count as three.
    if (!added && reason->lastId == id) return;
    ++reason->count;
    reason->lastId = id;
    if (reason->ids.size() < kShownIds) reason->ids.push_back(id);
}

std::vector<std::string> RepeatedLines::lines() const {
    std::vector<std::string> lines;
    for (const Reason& reason : reasons_) {
        if (reason.count == 1) {
            lines.push_back(reason.firstLine);
            continue;
        }
        std::string ids;
        for (const std::string& id : reason.ids) ids += (ids.empty() ? "" : ", ") + id;
        if (reason.count > reason.ids.size()) ids += ", ...";
        lines.push_back(reason.key + ": " + std::to_string(reason.count) + " targets (" + ids +
                        ")");
    }
    return lines;
}

}  // namespace tq::cpl::msn
