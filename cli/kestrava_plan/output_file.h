#pragma once

#include <string>
#include <vector>

namespace tq::cpl::msn {

/// An output written under a temporary name beside its final path and renamed into place only
/// when complete, so that a failed or interrupted run never leaves a half-written, emptied or
/// replaced file. The temporary name keeps the final extension (some drivers go by it); files
/// that a format writes beside its main file (same stem, another suffix) move along with it.
/// Whatever has not been committed is removed when the object is destroyed.
class OutputFile {
public:
    /// Plans the output `path`; nothing is created yet.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// The path the output ends up at.
    const std::string& finalPath() const { return finalPath_; }
    /// The name to write to.
    const std::string& temporaryPath() const { return temporaryPath_; }

    /// Renames the temporary file (and its companions) to the final path. Throws RunError naming
    /// the final path when a rename fails.
    void commit();

private:
    /// Names of the directory's entries that begin with the temporary stem.
    std::vector<std::string> temporaryEntries() const;

    std::string finalPath_;
    std::string directory_;      ///< with a trailing '/'
    std::string finalStem_;      ///< final file name without its extension
    std::string temporaryStem_;  ///< temporary file name without its extension
    std::string temporaryPath_;
    bool committed_ = false;
};

}  // namespace tq::cpl::msn
