#pragma once

#include <optional>
#include <string>

namespace tq::cpl::msn {

// The names a run gives the entries it makes beside an output, and how a later run recognises
// them. Every such name begins ".kestrava-" (hidden), then its kind, the process id and a number
// unique within the process, then the output's own name, so that a driver that goes by the
// extension sees the output's and a later run knows which output an entry belongs to:
//   .kestrava-tmp-PID-N-NAME   a folder of temporaries being written (NAME among them), or,
//                              after an exchange, the old NAME; every '.' of NAME is a '_'
//   .kestrava-bak-PID-N-NAME   a backup of NAME kept while it is replaced
// A temporary folder's name holds no dot after its first character so that no path inside it
// holds an archive's extension twice (GDAL's zip writer takes "x.ods.d/x.ods" for a member of
// "x.ods").
// A name that would be longer than a file name may be (255 bytes) keeps the end of NAME (its
// extension) and drops the start of its stem.

/// The kinds of entry above.
enum class CommitEntryKind { Temporary, Backup };

/// A name of `kind` for the output file or folder named `name` (no directory part), unique in
/// this process; a Temporary one is a folder's, its dots made '_'.
std::string commitEntryName(CommitEntryKind kind, const std::string& name);

/// What a name made by commitEntryName() says.
struct CommitEntry {
    CommitEntryKind kind = CommitEntryKind::Temporary;
    long pid = 0;          ///< of the run that made it
    std::string name;      ///< the output's name it was made for (possibly shortened; for a
                           ///< Temporary one as temporaryFolderPart() makes it)
};

/// The part of a temporary folder's name that stands for the output's name `name`.
std::string temporaryFolderPart(const std::string& name);

/// Reads a directory entry's name; nothing when it is not one of ours.
std::optional<CommitEntry> parseCommitEntry(const std::string& entryName);

/// True while process `pid` runs (its entries are not left over but in use); true for this
/// process.
bool processRuns(long pid);

}  // namespace tq::cpl::msn
