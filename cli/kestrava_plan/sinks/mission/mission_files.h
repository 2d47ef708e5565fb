#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/sinks/mission/mission_formats.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {

/// The mission files of a run, one per target, named by a pattern such as
/// "missions/tower-{id}.plan" whose "{id}" is replaced by the target's id. Ids keep letters,
/// digits, '.', '-' and '_'; every other byte becomes '_', so that no id can name a file
/// outside the pattern's directory.
///
/// Files are written into a hidden staging directory beside their final place while the run
/// lasts, and moved into place together by commit(); a run that fails or is interrupted before
/// that leaves every existing file as it was. An existing file is replaced only when it is a
/// regular file with one name (its mode is kept); anything else is left alone and that target's
/// mission is refused.
class MissionFiles {
public:
    /// Another file of the run that no mission may replace, and what messages call it.
    struct OtherFile {
        std::string path;  ///< "" for none
        std::string what;  ///< such as "the input file"
    };

    /// Checks the pattern and makes the staging directory. Throws RunError naming --mission when
    /// the extension is not ".plan", ".waypoints" or ".kmz", "{id}" is in the directory part, the
    /// directory does not exist or the staging directory cannot be made.
    explicit MissionFiles(std::string pattern, std::vector<OtherFile> others = {});
    /// Removes the staging directory and whatever it still holds.
    ~MissionFiles();
    MissionFiles(const MissionFiles&) = delete;
    MissionFiles& operator=(const MissionFiles&) = delete;

    /// The format the pattern's extension names.
    MissionFormat format() const { return format_; }
    /// True when the pattern has "{id}": one file per target.
    bool perTarget() const { return perTarget_; }
    /// The final path of the mission of target `id`.
    std::string pathFor(const std::string& id) const;

    /// Stages `text` as the mission of target `id`. Returns "" when staged, or why this target's
    /// file is refused (another target's id names the same file; the final path is not a regular
    /// file with one name, or is one of the other files; the name is too long). Throws RunError
    /// when the file cannot be written (a full disk), or when a pattern without "{id}" gets a
    /// second target.
    std::string stage(const std::string& id, const std::string& text);

    /// Moves every staged file into place, keeping a backup of each file it replaces. Throws
    /// RunError naming the file and the reason when that fails, after putting back what it moved.
    void commit();
    /// Puts back the files that commit() replaced or added: another output failed to commit.
    void rollback() noexcept;

    /// The path of a file that is already where target `id`'s mission would go and that no
    /// mission of this run replaces, or "": for a target that gets no mission this run.
    std::string leftFromEarlierRun(const std::string& id) const;
    /// The staging directory when rollback() could not put every old file back: it holds them.
    std::string keptBackups() const;

    /// Number of files staged.
    std::size_t staged() const { return staged_; }

private:
    std::string fileNameFor(const std::string& id) const;
    /// The pattern's directory as a path to open: "." for none.
    std::string directoryName() const;

    std::string pattern_;
    std::vector<OtherFile> others_;
    MissionFormat format_ = MissionFormat::Plan;
    bool perTarget_ = false;
    std::string directory_;    ///< the pattern's directory with a trailing '/', or "" for none
    std::string namePattern_;  ///< the pattern's file name part
    std::string staging_;      ///< the staging directory, with a trailing '/'
    std::size_t staged_ = 0;
    std::vector<std::string> moved_;  ///< names moved into place by commit()
    bool keepStaging_ = false;  ///< true when a backup could not be put back
    TemporaryRegistration registration_;  ///< the staging directory, for the signal handlers
};

}  // namespace tq::cpl::msn
