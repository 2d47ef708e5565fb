#pragma once

#include <string>
#include <vector>

namespace tq::cpl::msn {

/// One complete entry of an output to put into place: a file or a folder under a temporary name
/// and the name it is to have.
struct PlacedEntry {
    std::string from;       ///< the complete temporary (same file system as `to`)
    std::string to;         ///< the name it replaces or takes; its symbolic links resolved
    std::string finalPath;  ///< the output as the user named it, for messages
    bool routeFolder = false;  ///< a folder of shapefiles: an old one holding other files stays
};

/// Where an output goes: its directory and its name there, which may hold "{id}" (mission files:
/// one per target).
struct OutputPlace {
    std::string directory;  ///< with a trailing '/', or "" for the current directory
    std::string name;       ///< "" for an output written directly (a device, standard output)
};

/// What a sink hands to the commit once its output is complete.
class CommitSource {
public:
    virtual ~CommitSource() = default;
    /// The entries to put into place, companions before the main entry. Throws RunError when
    /// the output is incomplete (its format wrote no main file).
    virtual std::vector<PlacedEntry> entries() const = 0;
    /// Called once everything is in place: the temporaries are no longer the sink's to remove.
    virtual void markCommitted() = 0;
    /// Called when the commit failed and could not put back everything it had replaced: the
    /// temporaries (an old entry among them) stay for the next run to put back; the sink no
    /// longer removes them.
    virtual void keepForRecovery() = 0;
    /// Where the output goes, so that what an earlier run left there can be found.
    virtual OutputPlace place() const = 0;
};

/// Puts the entries of several outputs into place together: all of them or none.
///
/// First each temporary gets the mode and owner of the entry it replaces (those of a new file,
/// 0666 & ~umask, or the old main file's for a new companion) and every file system involved is
/// synced. Then each entry is put into place:
/// - where nothing has its name, by a rename that never replaces;
/// - over an existing file or folder, by exchanging the two names atomically (renameat2 with
///   RENAME_EXCHANGE), so that the name is never absent and the old entry waits under the
///   temporary name; where the file system refuses the exchange, a file's old version is kept
///   as a hard link (a folder's is renamed aside) under a backup name first;
/// - over a regular file with several hard links, by copying the content into it (every name
///   sees the new content), after a copy of the old content is kept as a backup.
/// Directories are synced afterwards. When anything fails, every entry already placed is put
/// back; where that fails too, every temporary and its marker stay, so that the next run puts
/// back what they hold (recoverLeftovers()), and the message says so. What was replaced is
/// removed at the end. The cleanup signals are held back meanwhile
/// (SignalCleanupDeferred); a run killed anyway leaves its temporaries and backups, which the
/// next run reports or restores (reportLeftovers()). Null sources are skipped. Throws RunError
/// with one line naming the output and the OS reason.
void commitTogether(const std::vector<CommitSource*>& sources);

/// True when `a` and `b` name the same file (device and inode, symbolic links followed); false
/// when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

/// Copies the content of the file `from` into the existing file `to`, which keeps its inode
/// (every hard link of it sees the content), mode and owner; synced. Throws RunError naming
/// `finalPath` and the OS reason.
void copyIntoFile(const std::string& from, const std::string& to, const std::string& finalPath);

/// Writes `bytes` as the whole content of `path`, created with mode 0666 & ~umask when new and
/// truncated otherwise; every write and the close are checked. Throws RunError naming
/// `finalPath` and the OS reason.
void writeWholeFile(const std::string& path, const std::string& bytes,
                    const std::string& finalPath);

}  // namespace tq::cpl::msn
