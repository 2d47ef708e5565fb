#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {

/// What an output is: one file (with the companions a format writes beside it), or a folder of
/// files (a shapefile per layer).
enum class OutputKind { File, Folder };

/// An output written under a temporary name and put into place by the commit only when
/// complete, so that a failed or interrupted run never leaves a half-written, emptied or
/// replaced file. The driver writes into a hidden temporary folder beside the final path
/// (".kestrava-tmp-PID-START-TOKEN-N-NAME", see commit_names.h), under the final name itself: drivers that go by the extension
/// see the right one, and the files a format writes beside its main file (a GML's .xsd, a CSV's
/// .csvt, a shapefile's .prj) get their final names and refer to each other by them. The commit
/// (commitTogether()) moves every entry of the folder into place. Whatever has not been
/// committed is removed when the object is destroyed, and by the handlers of
/// installSignalCleanup() when a signal ends the run.
///
/// What the final path names decides how it is written:
/// - a symbolic link: the chain is followed and the entry at its end is replaced; the link
///   stays.
/// - a character device, a FIFO, or an open descriptor (/dev/stdout, /dev/fd/N): written
///   directly, without a temporary (direct()).
/// - anything else is replaced by the commit (see commitTogether() for links and modes).
/// A folder (OutputKind::Folder) is made empty in the temporary folder by the constructor; an
/// existing folder is replaced only when it holds nothing but files of routes (folderRefusal()).
class OutputFile : public CommitSource {
public:
    /// Plans the output `path` and makes its temporary folder (unless direct()). Throws RunError
    /// when `path` is a loop of symbolic links or the temporary folder cannot be made.
    explicit OutputFile(std::string path, OutputKind kind = OutputKind::File);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// The path the output ends up at, as given.
    const std::string& finalPath() const { return finalPath_; }
    /// The file that is replaced: the final path with its symbolic links followed.
    const std::string& targetPath() const { return targetPath_; }
    /// The name to write to: the final path itself when direct(), else the final name inside
    /// the temporary folder (for OutputKind::Folder an empty folder).
    const std::string& temporaryPath() const { return temporaryPath_; }
    /// True for a folder of files (OutputKind::Folder).
    bool folder() const { return folder_; }
    /// True when the final path is written directly (a device, a FIFO, an open descriptor):
    /// there is no temporary and commit() does nothing.
    bool direct() const { return direct_; }

    /// Writes `bytes` as the whole content of the temporary file, every write and the close
    /// checked. Throws RunError naming the final path and the reason.
    void write(const std::string& bytes) const;

    /// Copies the existing file at the target path to the temporary one (content and mode), so
    /// that it can be updated and committed in its place; an SQLite database (GeoPackage)
    /// through SQLite with what its write-ahead log holds, refused while another program has
    /// it open (copySqliteDatabase()). Throws RunError naming the final path.
    void copyExisting() const;

    /// Puts the temporary file (and its companions) into place: commitTogether({this}). Throws
    /// RunError naming the final path when that fails; the old file is then unchanged.
    void commit();
    /// True once committed: nothing is removed any more.
    bool committed() const { return committed_; }

    /// The entries of the temporary folder, the main one last; none when direct() or committed.
    /// Throws RunError when the format wrote no main file (or nothing into a folder).
    std::vector<PlacedEntry> entries() const override;
    void markCommitted() override;
    void keepForRecovery() override;
    OutputPlace place() const override { return {directory_, name_}; }

private:
    std::string finalPath_;
    std::string targetPath_;
    std::string directory_;        ///< of the target, with a trailing '/', or ""
    std::string name_;             ///< the target's file name
    std::string temporaryFolder_;  ///< beside the target
    std::string temporaryPath_;
    bool direct_ = false;
    bool folder_ = false;
    bool committed_ = false;
    bool kept_ = false;  ///< left for the next run to put back (keepForRecovery())
    TemporaryRegistration registration_;
};

}  // namespace tq::cpl::msn
