#pragma once

#include <set>
#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/sinks/mission/mission_formats.h"

namespace tq::cpl::msn {

/// The mission files of a run, one per target, named by a pattern such as
/// "missions/tower-{id}.plan" whose "{id}" is replaced by the target's id. Ids keep letters,
/// digits, '.', '-' and '_'; every other byte becomes '_', so that no id can name a file
/// outside the pattern's directory. An id of digits alone, such as a feature id or a sortie's
/// number, is padded with zeros to the width of the largest such id of the run ("sortie-07"
/// beside "sortie-25"), so that the files sort in their order; the width is known when the run
/// ends, so files are staged under their ids as they are and given the padded names by the
/// commit. Padding is left out for the whole run when a padded name would be another file's
/// (ids "7" and "07"), or a place that no mission may take (see stage()).
///
/// Files are written into a hidden staging folder beside their final place while the run
/// lasts (".kestrava-tmp-PID-START-TOKEN-N-PATTERN" of commit_names.h, registered for the
/// signal handlers before it exists), and handed to the commit with the run's other outputs
/// (commitTogether()); a run that fails or is interrupted before that leaves every existing
/// file as it was. An existing file is
/// replaced only when it is a regular file (the commit keeps its mode and owner, and writes a
/// file with several links in place); anything else is left alone and that target's mission
/// is refused.
class MissionFiles : public CommitSource {
public:
    /// Checks the pattern and makes the staging folder. Throws RunError naming --mission when
    /// the extension is not a mission format's, "{id}" is in the directory part, the
    /// directory does not exist or the staging folder cannot be made.
    /// `guard` (may be null) names the files of the run that no mission may replace.
    explicit MissionFiles(std::string pattern, const PathGuard* guard = nullptr);
    /// Removes the staging folder and whatever it still holds.
    ~MissionFiles() override;
    MissionFiles(const MissionFiles&) = delete;
    MissionFiles& operator=(const MissionFiles&) = delete;

    /// The format the pattern's extension names.
    MissionFormat format() const { return format_; }
    /// True when the pattern has "{id}": one file per target.
    bool perTarget() const { return perTarget_; }
    /// The final path of the mission of target `id`, unpadded: as its file is staged.
    std::string pathFor(const std::string& id) const;

    /// Stages `text` as the mission of target `id`. Returns "" when staged, or why this target's
    /// file is refused (another target's id names the same file; the final path is not a regular
    /// file, or is one of the other files; the name is too long). Throws RunError
    /// when the file cannot be written (a full disk), or when a pattern without "{id}" gets a
    /// second target.
    std::string stage(const std::string& id, const std::string& text);

    /// Puts every staged file into place: commitTogether({this}).
    void commit();
    /// The staged files and their final names, for the commit.
    std::vector<PlacedEntry> entries() const override;
    void markCommitted() override;
    void keepForRecovery() override;
    OutputPlace place() const override { return {directory_, namePattern_}; }

    /// The path of a file that is already where target `id`'s mission would go and that no
    /// mission of this run replaces, or "": for a target that gets no mission this run.
    std::string leftFromEarlierRun(const std::string& id) const;
    /// The regular files that the pattern names (any id, for a pattern with "{id}") and that no
    /// staged file replaces, sorted: call before the commit.
    std::vector<std::string> earlierFiles() const;
    /// Number of files staged.
    std::size_t staged() const { return staged_; }

private:
    std::string fileNameFor(const std::string& id) const;
    /// The file name of `id` padded to the width of the run's largest number so far.
    std::string paddedNameFor(const std::string& id) const;
    /// True when every staged file can take its padded name.
    bool paddedNamesFree() const;
    /// The names the staged files take in the directory when committed.
    std::set<std::string> finalNames() const;
    /// The pattern's directory as a path to open: "." for none.
    std::string directoryName() const;

    std::string pattern_;
    const PathGuard* guard_ = nullptr;
    MissionFormat format_ = MissionFormat::Plan;
    bool perTarget_ = false;
    std::string directory_;    ///< the pattern's directory with a trailing '/', or "" for none
    std::string namePattern_;  ///< the pattern's file name part
    std::string staging_;      ///< the staging folder, with a trailing '/'
    std::size_t staged_ = 0;
    std::vector<std::string> stagedIds_;  ///< the ids of the staged files, in order
    std::size_t numberWidth_ = 0;  ///< the digits of the largest id of digits alone so far
    bool committed_ = false;
    bool kept_ = false;  ///< left for the next run to put back (keepForRecovery())
    TemporaryRegistration registration_;  ///< the staging folder, for the signal handlers
};

}  // namespace tq::cpl::msn
