#pragma once

#include <string>

namespace tq::cpl::msn {

/// True when `path` is an SQLite database (GeoPackage, SQLite/SpatiaLite): a file that begins
/// with "SQLite format 3" and a NUL.
bool isSqliteDatabase(const std::string& path);

/// True when a process other than this one has the SQLite database `path` open in WAL mode
/// (a lock on its "-shm" file's dead-man switch, byte 128) or holds a lock on it in a rollback
/// journal mode (the pending, reserved and shared bytes at 1 GiB): it may be writing it.
/// This process's own connections are not seen.
bool sqliteDatabaseInUse(const std::string& path);

/// Readies the existing SQLite database `path` to be replaced: refused (RunError "cannot write
/// FINALPATH: ...") while another process has it open, which would go on writing into the old
/// file and leave its log beside the new one; a log or a journal left by a writer that ended
/// without closing the database is folded in or rolled back by SQLite, so that none stays
/// beside the new file for SQLite to apply to it.
void settleSqliteDatabase(const std::string& path, const std::string& finalPath);

/// Copies the SQLite database `from` into the new file `to` through SQLite's backup API, so
/// that what its write-ahead log holds is part of the copy. The copying connection is the
/// last one to close, so that SQLite moves the log into `from` and removes it: no old log stays
/// beside the file that later replaces it. Throws RunError "cannot write FINALPATH: ..." when
/// another process has the database open or is writing it (sqliteDatabaseInUse()), when a log
/// stays behind, or when SQLite fails.
void copySqliteDatabase(const std::string& from, const std::string& to,
                        const std::string& finalPath);

}  // namespace tq::cpl::msn
