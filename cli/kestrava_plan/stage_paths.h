#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/path_guard.h"

namespace tq::cpl::msn {

/// A path that a stage or sink of the run reads or writes, as the command line named it.
struct DeclaredPath {
    std::string path;    ///< as given; "" for none (left out), "-" for standard input or output
    std::string option;  ///< the option that names it ("-o", "--svg"); "" for an argument
    std::string what;    ///< what messages call it: "the input file", "the -o file"
};

/// What one stage or sink reads and writes. Each declares its own, from its settings, before
/// it is built, so that the guard knows every path before anything is written.
struct StagePaths {
    std::vector<DeclaredPath> reads;
    std::vector<DeclaredPath> writes;
};

/// The guard of every declared path: the reads of all stages first, then their writes, each in
/// the order given, so that a clash names the earlier path. Throws RunError "OPTION PATH: that
/// is ..." when a write is a read or another write.
PathGuard guardOf(const std::vector<StagePaths>& stages);

}  // namespace tq::cpl::msn
