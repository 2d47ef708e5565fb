#pragma once

#include <optional>
#include <string>

namespace tq::cpl::msn {

// The names a run gives the entries it makes beside an output, and how a later run recognises
// them. Every such name begins ".kestrava-" (hidden), then its kind, the run's stamp (process
// id, that process's start time, a random token), a number unique within the process, then the
// output's own name, so that a driver that goes by the extension sees the output's and a later
// run knows which output an entry belongs to:
//   .kestrava-tmp-PID-START-TOKEN-N-NAME   a folder of temporaries being written (NAME among
//                                          them), or, after an exchange, the old NAME; every
//                                          '.' of NAME is a '_'
//   .kestrava-bak-PID-START-TOKEN-N-NAME   a backup of NAME kept while it is replaced
// START is the process's start time in clock ticks after boot (0 where /proc does not tell it),
// TOKEN eight lowercase hexadecimal digits drawn at random once per process: a later process
// with the same id (containers and PID namespaces reuse small ids) never takes a name of an
// earlier one, and never takes an earlier one's entries for its own.
// A temporary folder's name holds no dot after its first character so that no path inside it
// holds an archive's extension twice (GDAL's zip writer takes "x.ods.d/x.ods" for a member of
// "x.ods").
// A name that would be longer than a file name may be (255 bytes) keeps the end of NAME (its
// extension) and drops the start of its stem.

/// The file the commit writes into each folder of temporaries before it puts any of them into
/// place, and removes once every output of the run is in place: one line "INODE NAME" for each
/// entry of the folder it is to put into place, INODE that of the complete new entry. A stopped
/// run's folder that holds it was stopped in the middle of its commit.
inline constexpr const char* kPlacingMarker = ".kestrava-placing";

/// The kinds of entry above.
enum class CommitEntryKind { Temporary, Backup };

/// What tells one run from another.
struct RunStamp {
    long pid = 0;                      ///< its process id
    unsigned long long startTime = 0;  ///< that process's start, clock ticks after boot
    std::string token;                 ///< eight lowercase hexadecimal digits
};

/// The stamp of this run, the same for every call.
const RunStamp& thisRun();

/// The start time of process `pid` in clock ticks after boot; nothing when it does not run or
/// /proc does not tell it.
std::optional<unsigned long long> processStartTime(long pid);

/// A name of `kind` for the output file or folder named `name` (no directory part), unique in
/// this process; a Temporary one is a folder's, its dots made '_'.
std::string commitEntryName(CommitEntryKind kind, const std::string& name);

/// The name of that kind that the run `stamp` gives `name` as its `number`th entry; for tests
/// that stand for other runs.
std::string commitEntryNameOf(CommitEntryKind kind, const std::string& name,
                              const RunStamp& stamp, unsigned long number);

/// What a name made by commitEntryName() says.
struct CommitEntry {
    CommitEntryKind kind = CommitEntryKind::Temporary;
    RunStamp run;          ///< the run that made it
    std::string name;      ///< the output's name it was made for (possibly shortened: see
                           ///< shortened; for a Temporary one as temporaryFolderPart() makes it)
    bool shortened = false;  ///< the entry's name is as long as a file name may be: `name` may
                             ///< be the end of the output's name only
};

/// The part of a temporary folder's name that stands for the output's name `name`.
std::string temporaryFolderPart(const std::string& name);

/// Reads a directory entry's name; nothing when it is not one of ours.
std::optional<CommitEntry> parseCommitEntry(const std::string& entryName);

/// True while process `pid` runs; true for this process.
bool processRuns(long pid);

/// True when the entry belongs to this run, or to a run that is still going: its process runs
/// and started when the stamp says. Where /proc does not tell start times, any running process
/// of that id counts.
bool entryInUse(const CommitEntry& entry);

/// True when `name` is what `pattern` names, each "{id}" in it standing for any text (the
/// mission files of several targets); in time linear in the name for a given pattern.
bool matchesNamePattern(const std::string& name, const std::string& pattern);

}  // namespace tq::cpl::msn
