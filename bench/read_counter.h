#pragma once

// A GDAL virtual file system that passes reads through to real files and counts them, so that a
// benchmark can see how often GDAL reads each tile of a raster.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tq::cpl::msn::bench {

/// Installs the counting file system (once); "/vsicount/PATH" then reads PATH.
void installReadCounter();

/// "/vsicount/" + `path`.
std::string countedPath(const std::string& path);

/// How many reads of exactly `bytes` bytes started at each offset since the last reset.
std::map<std::uint64_t, std::size_t> readsOfSize(std::size_t bytes);

/// Forgets the reads counted so far.
void resetReadCounts();

}  // namespace tq::cpl::msn::bench
