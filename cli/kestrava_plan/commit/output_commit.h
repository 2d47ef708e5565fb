#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_file.h"

namespace tq::cpl::msn {

/// Puts several outputs into place together: all of them or none. First every temporary (with
/// its companions) is checked to be there, given the mode and owner it is to have and synced to
/// disk; then each existing file about to be replaced gets a backup (a hard link, or a copy where
/// no link can be made or the file is replaced in place); then the files are replaced and their
/// directories synced. When any of that fails, every file already replaced is put back from its
/// backup. Backups are removed at the end either way. The cleanup signals are held back while
/// files are being replaced (SignalCleanupDeferred). Direct and already committed outputs are
/// skipped. Throws RunError with one line naming the final path and the OS reason.
void commitTogether(const std::vector<OutputFile*>& outputs);

/// True when `a` and `b` name the same file (device and inode, symbolic links followed); false
/// when either does not exist. Lets the program refuse an output that is one of its inputs.
bool sameFile(const std::string& a, const std::string& b);

/// Writes `bytes` as the whole content of `path`, created with mode 0666 & ~umask when new and
/// truncated otherwise; every write and the close are checked. Throws RunError naming
/// `finalPath` and the OS reason.
void writeWholeFile(const std::string& path, const std::string& bytes,
                    const std::string& finalPath);

}  // namespace tq::cpl::msn
