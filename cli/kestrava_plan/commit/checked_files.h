#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tq::cpl::msn {

/// Several GDAL drivers (GeoJSON, GeoJSONSeq, KML, GPX, GML among them) ignore the result of
/// their writes and report success on a full disk. Files opened through the paths returned by
/// checkedPath() go through a GDAL virtual file system that forwards every operation to the local
/// file system and records every failed or short write, failed flush, truncate or close, so that
/// the caller can ask after closing the dataset whether everything really reached the disk.
///
/// Small writes are gathered in a 64 KiB buffer per open file, written out when it is full and on
/// a seek, read, flush, truncate or close; reads are served from a 64 KiB read-ahead buffer. A
/// file whose write failed refuses every further write and fails its close. Data is not synced
/// to disk (a commit that renames the file into place does that). All functions are thread-safe.
/// The buffers belong to one open handle: a file that a driver opens through several handles at
/// once and reads back (SQLite's databases) must not be written through this file system.

/// The GDAL name of the local file `path`: "/vsichecked/" followed by the absolute path (a
/// relative `path` is made absolute against the current directory; symbolic links are not
/// followed). Installs the file system handler on first use. Files a driver creates beside it
/// (companions, temporaries named from the same directory) go through the handler as well.
std::string checkedPath(const std::string& path);

/// The local path named by `gdalPath` when it begins with the handler's prefix, else `gdalPath`
/// unchanged.
std::string uncheckedPath(const std::string& gdalPath);

/// The text (strerror) of the first write error recorded for any file whose local path begins
/// with `pathPrefix` (a whole path, a temporary stem so that a format's companion files count,
/// or a directory ending in '/'), or nothing. Errors stay recorded after a file is closed,
/// removed or renamed (a renamed file's error is recorded under its new name as well).
std::optional<std::string> writeErrorUnder(const std::string& pathPrefix);

/// Drops the errors recorded for the files whose local path begins with `pathPrefix`, so that a
/// path can be written again and checked afresh.
void forgetWriteErrors(const std::string& pathPrefix);

/// For tests only: from now on, the files whose local path begins with `pathPrefix` may together
/// write `bytes` more bytes to disk; the write that would go beyond is cut short there and fails
/// with `error` (ENOSPC to stand for a full disk), as does every later one. Counts what the
/// handler writes out, after its buffering.
void injectWriteFailureAfter(const std::string& pathPrefix, std::uint64_t bytes, int error);

/// For tests only: removes every failure set up by injectWriteFailureAfter().
void clearInjectedWriteFailures();

}  // namespace tq::cpl::msn
