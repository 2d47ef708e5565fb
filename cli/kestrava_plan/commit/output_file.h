#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/signal_cleanup.h"

namespace tq::cpl::msn {

class OutputFile;
void commitTogether(const std::vector<OutputFile*>& outputs);

/// What an output is: one file (with the companions a format writes beside it), or a folder of
/// files (a shapefile per layer).
enum class OutputKind { File, Folder };

/// An output written under a temporary name beside its final path and renamed into place only
/// when complete, so that a failed or interrupted run never leaves a half-written, emptied or
/// replaced file. The temporary name keeps the final extension (some drivers go by it); files
/// that a format writes beside its main file (same stem, another suffix) move along with it.
/// Whatever has not been committed is removed when the object is destroyed, and by the handlers
/// of installSignalCleanup() when a signal ends the run.
///
/// What the final path names decides how it is replaced:
/// - nothing, or a regular file with one link: the temporary is renamed over it (atomic). An
///   existing file's mode and owner are kept; a new file gets 0666 & ~umask.
/// - a symbolic link: the chain is followed and the file at its end is replaced; the link stays.
/// - a character device, a FIFO, or an open descriptor (/dev/stdout, /dev/fd/N): written
///   directly, without a temporary (direct()).
/// - a regular file with several hard links: the complete temporary is copied into the existing
///   file, so that every name sees the new content. This one case is not atomic: a crash during
///   the copy leaves the file partly written (a failed copy is undone from a backup).
///
/// A folder (OutputKind::Folder) is written into a temporary folder beside the final one, made
/// empty by the constructor. The commit renames an existing folder (followed through symbolic
/// links, and holding only files of routes: folderRefusal()) to a backup, the new folder into
/// place, and removes the backup; on a failure the old folder is renamed back. Its files get
/// the mode and owner of their old namesakes, the folder those of the old folder.
class OutputFile {
public:
    /// Plans the output `path`; nothing is created yet, except a folder's empty temporary
    /// folder. Throws RunError when `path` is a loop of symbolic links or the temporary folder
    /// cannot be made.
    explicit OutputFile(std::string path, OutputKind kind = OutputKind::File);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// The path the output ends up at, as given.
    const std::string& finalPath() const { return finalPath_; }
    /// The file that is replaced: the final path with its symbolic links followed.
    const std::string& targetPath() const { return targetPath_; }
    /// The name to write to: the final path itself when direct(); a folder's temporary folder.
    const std::string& temporaryPath() const { return temporaryPath_; }
    /// True for a folder of files (OutputKind::Folder).
    bool folder() const { return folder_; }
    /// True when the final path is written directly (a device, a FIFO, an open descriptor):
    /// there is no temporary and commit() does nothing.
    bool direct() const { return direct_; }

    /// Writes `bytes` as the whole content of the temporary file, every write and the close
    /// checked. Throws RunError naming the final path and the reason.
    void write(const std::string& bytes) const;

    /// Puts the temporary file (and its companions) into place: commitTogether({this}). Throws
    /// RunError naming the final path when that fails; the old file is then unchanged.
    void commit();
    /// True once committed: nothing is removed any more.
    bool committed() const { return committed_; }

    /// One file (or folder) to put into place: a temporary entry and the name it replaces.
    struct Move {
        std::string from;
        std::string to;
        bool folder = false;
    };

private:
    friend void commitTogether(const std::vector<OutputFile*>& outputs);

    /// Names of the directory's entries that begin with the temporary stem.
    std::vector<std::string> temporaryEntries() const;
    /// The files to put into place, the main file last. Throws RunError when the format wrote no
    /// main file.
    std::vector<Move> moves() const;
    /// Records a completed commit: nothing is removed any more.
    void markCommitted();
    /// Plans a folder output and makes its empty temporary folder.
    void planFolder();
    /// The folder to put into place. Throws RunError when the format wrote nothing into it.
    std::vector<Move> folderMoves() const;

    std::string finalPath_;
    std::string targetPath_;
    std::string directory_;      ///< of the target, with a trailing '/'
    std::string finalStem_;      ///< target file name without its extension
    std::string temporaryStem_;  ///< temporary file name without its extension
    std::string temporaryPath_;
    bool direct_ = false;
    bool folder_ = false;
    bool committed_ = false;
    TemporaryRegistration registration_;
};

}  // namespace tq::cpl::msn
