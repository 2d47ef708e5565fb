#include "cli/kestrava_plan/commit/sqlite_copy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// The locks SQLite's unix file system takes (its WAL format and locking documents): the
// dead-man switch of the "-shm" file, held shared by every connection in WAL mode, and the
// pending, reserved and shared bytes of the database file.
constexpr off_t kDeadManSwitch = 128;
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

// True when another process holds a lock that conflicts with a write lock on the `length`
// bytes at `offset` of `path`. Opens and closes `path`: closing drops this process's own POSIX
// locks on it, so this is called only while the process has no connection to the database.
bool lockedByAnother(const std::string& path, off_t offset, off_t length) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    const bool locked = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return locked;
}

bool nonEmptyFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

[[noreturn]] void refuse(const std::string& finalPath, const std::string& why) {
    throw RunError("cannot write " + finalPath + ": " + why);
}

const char* kInUse =
    "another program has this database open and may be writing it; close it, or name "
    "another file";

// An SQLite connection, closed on destruction unless closed to be checked.
class Connection {
public:
    Connection(const std::string& path, int flags, const std::string& finalPath) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
            refuse(finalPath, "cannot open " + path + ": " + sqlite3_errmsg(db_));
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    /// Closes the connection; false when SQLite says it failed.
    bool close() {
        sqlite3* db = db_;
        db_ = nullptr;
        return sqlite3_close(db) == SQLITE_OK;
    }

private:
    sqlite3* db_ = nullptr;
};

void backup(sqlite3* source, sqlite3* target, const std::string& from,
            const std::string& finalPath) {
    sqlite3_backup* copy = sqlite3_backup_init(target, "main", source, "main");
    if (copy == nullptr) refuse(finalPath, "cannot copy " + from + ": " + sqlite3_errmsg(target));
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED) refuse(finalPath, kInUse);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        refuse(finalPath, "cannot copy " + from + ": " + sqlite3_errstr(stepped));
}

}  // namespace

bool isSqliteDatabase(const std::string& path) {
    static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char header[sizeof kHeader] = {};
    const bool read = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    return read && std::memcmp(header, kHeader, sizeof header) == 0;
}

bool sqliteDatabaseInUse(const std::string& path) {
    return lockedByAnother(path + "-shm", kDeadManSwitch, 1) ||
           lockedByAnother(path, kPendingByte, kLockBytes);
}

void settleSqliteDatabase(const std::string& path, const std::string& finalPath) {
    if (sqliteDatabaseInUse(path)) refuse(finalPath, kInUse);
    if (!nonEmptyFile(path + "-wal") && !nonEmptyFile(path + "-journal")) return;
    {
        // A read makes SQLite fold the log in or roll a crashed writer's journal back.
        Connection database(path, SQLITE_OPEN_READWRITE, finalPath);
        if (sqlite3_exec(database.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            refuse(finalPath, "cannot read " + path + ": " + sqlite3_errmsg(database.get()));
        if (!database.close()) refuse(finalPath, "cannot close " + path);
    }
    if (sqliteDatabaseInUse(path) || nonEmptyFile(path + "-wal")) refuse(finalPath, kInUse);
}

void copySqliteDatabase(const std::string& from, const std::string& to,
                        const std::string& finalPath) {
    if (sqliteDatabaseInUse(from)) refuse(finalPath, kInUse);
    {
        Connection source(from, SQLITE_OPEN_READWRITE, finalPath);
        Connection target(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, finalPath);
        backup(source.get(), target.get(), from, finalPath);
        if (!target.close()) refuse(finalPath, "cannot close " + to);
        if (!source.close()) refuse(finalPath, "cannot close " + from);
    }
    // Opened meanwhile, or a log that SQLite could not fold in: the file that replaces this
    // one would get it.
    if (sqliteDatabaseInUse(from) || nonEmptyFile(from + "-wal")) refuse(finalPath, kInUse);
}

}  // namespace tq::cpl::msn
