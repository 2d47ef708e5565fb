#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

/// The files a run reads and the outputs it writes, so that no output replaces an input or
/// another output. Two paths are one file when their names are the same once made absolute,
/// with "." and ".." and the symbolic links of their existing part resolved ("r.geojson" and
/// "./r.geojson"), or when both exist and have the same device and inode (hard links, bind
/// mounts).
class PathGuard {
public:
    /// A file the run reads: `what` is what messages call it ("the input file", "the --dem
    /// file"). Empty paths are let be; "-" is standard input, known by its device and inode
    /// when it is a regular file (a shell's "<").
    void addInput(const std::string& path, const std::string& what);
    /// An output of the run, named on the command line with `option` ("-o", "--svg"); `what` is
    /// what messages call it ("the -o file"). Throws RunError "OPTION PATH: that is ..." when it
    /// is an input or an output added before. Empty paths are let be; "-" is standard output
    /// (addStandardOutput()).
    void addOutput(const std::string& path, const std::string& option, const std::string& what);
    /// Standard output as an output of the run (the routes when no -o names a file): when it
    /// is a regular file (a shell's ">" or ">>"), compared by device and inode with the inputs
    /// and outputs added before. Throws RunError "standard output: that is ..." on a clash.
    void addStandardOutput(const std::string& what);
    /// What `path` is when it is an input or an output, such as "the input file"; nothing when
    /// it is neither. For outputs named as they come (one mission file per target).
    std::optional<std::string> clash(const std::string& path) const;

private:
    struct Known {
        std::string name;  ///< absolute, resolved as far as it exists
        std::string what;
        bool output = false;
    };
    std::optional<const Known*> find(const std::string& path) const;

    std::vector<Known> known_;
};

}  // namespace tq::cpl::msn
