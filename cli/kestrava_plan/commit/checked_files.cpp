#include "cli/kestrava_plan/commit/checked_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <cpl_string.h>
#include <cpl_vsi.h>

#include "cli/kestrava_plan/commit/descriptor_path.h"

namespace tq::cpl::msn {
namespace {

// GDAL keeps the pointer to the prefix, so it must live as long as the program.
constexpr char kPrefix[] = "/vsichecked/";
constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr std::size_t kBufferSize = 64 * 1024;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The recorded errors and the injected failures, shared by every open file.
class Registry {
public:
    // Records `error` for `path` unless the path already has one.
    void record(const std::string& path, int error) {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.emplace(path, Entry{next_++, std::strerror(error)});
    }

    // Gives the error of `from` (if any) to `to` as well.
    void copy(const std::string& from, const std::string& to) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = errors_.find(from);
        if (found != errors_.end()) errors_.emplace(to, found->second);
    }

    std::optional<std::string> firstUnder(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry* first = nullptr;
        for (auto it = errors_.lower_bound(prefix); it != errors_.end(); ++it) {
            if (!startsWith(it->first, prefix)) break;
            if (first == nullptr || it->second.order < first->order) first = &it->second;
        }
        if (first == nullptr) return std::nullopt;
        return first->text;
    }

    void forget(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = errors_.lower_bound(prefix);
        while (it != errors_.end() && startsWith(it->first, prefix)) it = errors_.erase(it);
    }

    void inject(const std::string& prefix, std::uint64_t bytes, int error) {
        std::lock_guard<std::mutex> lock(mutex_);
        injections_.push_back({prefix, bytes, error});
        injecting_ = true;
    }

    void clearInjections() {
        std::lock_guard<std::mutex> lock(mutex_);
        injections_.clear();
        injecting_ = false;
    }

    // How many of `wanted` bytes `path` may write now; when fewer, `error` is set to the injected
    // error. The granted bytes are counted against every failure that applies to the path.
    std::size_t grant(const std::string& path, std::size_t wanted, int& error) {
        if (!injecting_) return wanted;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Injection& injection : injections_) {
            if (startsWith(path, injection.prefix) && injection.remaining < wanted) {
                wanted = static_cast<std::size_t>(injection.remaining);
                error = injection.error;
            }
        }
        for (Injection& injection : injections_)
            if (startsWith(path, injection.prefix)) injection.remaining -= wanted;
        return wanted;
    }

private:
    struct Entry {
        std::uint64_t order;
        std::string text;
    };
    struct Injection {
        std::string prefix;
        std::uint64_t remaining;
        int error;
    };

    std::mutex mutex_;
    std::map<std::string, Entry> errors_;
    std::uint64_t next_ = 0;
    std::vector<Injection> injections_;
    std::atomic<bool> injecting_{false};
};

// Never destroyed: GDAL may still close files while static objects are being destroyed.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// The local path for a name GDAL passes with the prefix removed ("/abs/file", or "abs/file" when
// the prefix was written with a single slash).
std::string localPath(const char* name) {
    return name[0] == '/' ? std::string(name) : "/" + std::string(name);
}

// Retries a system call interrupted by a signal.
template <typename Call>
auto retrying(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

// One open file: a descriptor with a write buffer and a read-ahead buffer. The write buffer
// holds the bytes that belong at [writeStart_, position_); the read buffer the bytes of the file
// at [readStart_, readStart_ + read_.size()).
class CheckedFile {
public:
    CheckedFile(int fd, std::string path, bool readable, bool writable, bool append)
        : fd_(fd), path_(std::move(path)), readable_(readable), writable_(writable), append_(append) {}
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    std::uint64_t tell() const { return position_; }
    bool eof() const { return eof_; }

    // Moves the position; what is buffered is written out first unless the position stays.
    int seek(std::uint64_t offset, int whence) {
        if (whence == SEEK_END && !flushWrites()) return -1;  // so that the size includes them
        std::uint64_t target = offset;
        if (whence == SEEK_CUR) target = position_ + offset;
        if (whence == SEEK_END) target = sizeOnDisk() + offset;
        eof_ = false;
        if (target == position_) return 0;
        if (!flushWrites()) return -1;
        position_ = target;
        return 0;
    }

    // Reads `count` elements of `size` bytes like fread(); sets eof() on a short read.
    std::size_t read(void* buffer, std::size_t size, std::size_t count) {
        if (size == 0 || count == 0 || !flushWrites()) return 0;
        if (!readable_) {
            errno = EBADF;
            return 0;
        }
        const std::size_t wanted = size * count;
        const std::size_t got = readBytes(static_cast<char*>(buffer), wanted);
        if (got < wanted) eof_ = true;
        return got / size;
    }

    // Buffers or writes `count` elements of `size` bytes like fwrite(); 0 once a write failed.
    std::size_t write(const void* buffer, std::size_t size, std::size_t count) {
        if (size == 0 || count == 0 || error_ != 0) return 0;
        if (!writable_) {
            errno = EBADF;  // a read-only handle: a caller's mistake, not a lost write
            return 0;
        }
        const std::size_t bytes = size * count;
        read_.clear();
        if (written_.size() + bytes > kBufferSize && !flushWrites()) return 0;
        if (bytes >= kBufferSize) return writeAt(position_, static_cast<const char*>(buffer), bytes) / size;
        if (written_.empty()) writeStart_ = position_;
        if (written_.capacity() < kBufferSize) written_.reserve(kBufferSize);
        written_.insert(written_.end(), static_cast<const char*>(buffer),
                        static_cast<const char*>(buffer) + bytes);
        position_ += bytes;
        return count;
    }

    // Writes out what is buffered (no fsync).
    int flush() { return flushWrites() ? 0 : -1; }

    int truncate(std::uint64_t size) {
        if (!writable_) {
            errno = EBADF;
            return -1;
        }
        if (!flushWrites()) return -1;
        read_.clear();
        if (retrying([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) == 0) return 0;
        fail(errno);
        return -1;
    }

    // Writes out what is buffered and closes the descriptor: -1 when anything written through
    // this file failed.
    int close() {
        flushWrites();
        if (::close(fd_) != 0 && errno != EINTR) fail(errno);
        fd_ = -1;
        return error_ == 0 ? 0 : -1;
    }

private:
    void fail(int error) {
        if (error_ != 0) return;
        error_ = error;
        registry().record(path_, error);
    }

    std::uint64_t sizeOnDisk() const {
        struct stat info {};
        return ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    bool flushWrites() {
        if (written_.empty()) return true;
        const std::size_t bytes = written_.size();
        const bool complete = writeAt(writeStart_, written_.data(), bytes) == bytes;
        written_.clear();
        return complete;
    }

    // Writes `bytes` at `offset` (at the end in append mode) and moves the position past them;
    // returns how many were written. Anything less than all of them is recorded as an error.
    std::size_t writeAt(std::uint64_t offset, const char* data, std::size_t bytes) {
        if (error_ != 0) return 0;
        int injected = 0;
        const std::size_t allowed = registry().grant(path_, bytes, injected);
        std::size_t done = 0;
        while (done < allowed) {
            const ssize_t n = retrying([&] { return writeOnce(offset + done, data + done, allowed - done); });
            if (n <= 0) {
                fail(n < 0 ? errno : ENOSPC);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done == allowed && allowed < bytes) fail(injected);
        position_ = offset + done;  // in append mode too, as GDAL's local files count
        return done;
    }

    ssize_t writeOnce(std::uint64_t offset, const char* data, std::size_t bytes) {
        if (append_) return ::write(fd_, data, bytes);
        return ::pwrite(fd_, data, bytes, static_cast<off_t>(offset));
    }

    // Copies up to `wanted` bytes from the position on, through the read-ahead buffer for small
    // reads.
    std::size_t readBytes(char* out, std::size_t wanted) {
        std::size_t done = 0;
        while (done < wanted) {
            if (position_ >= readStart_ && position_ < readStart_ + read_.size()) {
                const std::size_t from = static_cast<std::size_t>(position_ - readStart_);
                const std::size_t take = std::min(wanted - done, read_.size() - from);
                std::memcpy(out + done, read_.data() + from, take);
                done += take;
                position_ += take;
            } else if (wanted - done >= kBufferSize) {
                const std::size_t got = readAt(position_, out + done, wanted - done);
                done += got;
                position_ += got;
                break;
            } else if (!fillReadAhead()) {
                break;
            }
        }
        return done;
    }

    bool fillReadAhead() {
        read_.resize(kBufferSize);
        readStart_ = position_;
        read_.resize(readAt(position_, read_.data(), kBufferSize));
        return !read_.empty();
    }

    std::size_t readAt(std::uint64_t offset, char* out, std::size_t wanted) {
        std::size_t done = 0;
        while (done < wanted) {
            const ssize_t n = retrying([&] {
                return ::pread(fd_, out + done, wanted - done, static_cast<off_t>(offset + done));
            });
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    int fd_;
    std::string path_;
    bool readable_;
    bool writable_;
    bool append_;
    bool eof_ = false;
    int error_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t writeStart_ = 0;
    std::vector<char> written_;
    std::uint64_t readStart_ = 0;
    std::vector<char> read_;
};

CheckedFile* fileOf(void* handle) { return static_cast<CheckedFile*>(handle); }

// open(2) flags for a C stdio mode ("r", "wb", "a+", "r+b", ...); -1 when it is none.
int openFlags(const char* access) {
    const bool update = std::strchr(access, '+') != nullptr;
    const int both = update ? O_RDWR : O_WRONLY;
    switch (access[0]) {
    case 'r': return (update ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    case 'w': return both | O_CREAT | O_TRUNC | O_CLOEXEC;
    case 'a': return both | O_CREAT | O_APPEND | O_CLOEXEC;
    default: return -1;
    }
}

void* openFile(void*, const char* name, const char* access) {
    if (openFlags(access) < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string path = localPath(name);
    int flags = openFlags(access);
    // An open descriptor (/dev/stdout) is written where it stands, never truncated: it may
    // be a file that a shell opened for appending, holding what others wrote.
    if (descriptorOf(path) >= 0) {
        flags &= ~O_TRUNC;
        if (appendingDescriptor(path)) flags |= O_APPEND;
    }
    const int direction = flags & O_ACCMODE;
    // Opening a pipe to read would wait for a writer: drivers probing for an existing file
    // must not hang on an output that is a pipe.
    const int probe = direction == O_RDONLY ? O_NONBLOCK : 0;
    const int fd = retrying([&] { return ::open(path.c_str(), flags | probe, 0666); });
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    if (probe != 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) ||
                       S_ISSOCK(info.st_mode))) {
        ::close(fd);  // a stream is an output here, never a file to read (see statFile)
        errno = ENOENT;
        return nullptr;
    }
    if (probe != 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A device or a pipe takes its bytes in order, as a file opened for appending does.
    const bool stream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    return new CheckedFile(fd, path, direction != O_WRONLY, direction != O_RDONLY,
                           (flags & O_APPEND) != 0 || stream);
}

int closeFile(void* handle) {
    const int result = fileOf(handle)->close();
    delete fileOf(handle);
    return result;
}

vsi_l_offset tellFile(void* handle) { return fileOf(handle)->tell(); }
int seekFile(void* handle, vsi_l_offset offset, int whence) { return fileOf(handle)->seek(offset, whence); }
int eofFile(void* handle) { return fileOf(handle)->eof() ? 1 : 0; }
int flushFile(void* handle) { return fileOf(handle)->flush(); }
int truncateFile(void* handle, vsi_l_offset size) { return fileOf(handle)->truncate(size); }

size_t readFile(void* handle, void* buffer, size_t size, size_t count) {
    return fileOf(handle)->read(buffer, size, count);
}

size_t writeFile(void* handle, const void* buffer, size_t size, size_t count) {
    return fileOf(handle)->write(buffer, size, count);
}

// A device or a pipe is shown to drivers as no file at all: it is written as a stream, and
// drivers that refuse to overwrite an existing file (GeoJSON) then write to it.
int statFile(void*, const char* name, VSIStatBufL* info, int) {
    const std::string path = localPath(name);
    const int result = ::stat64(path.c_str(), info);
    // An open descriptor is an output too, whatever it names.
    if (result == 0 && (S_ISCHR(info->st_mode) || S_ISFIFO(info->st_mode) ||
                        S_ISSOCK(info->st_mode) || descriptorOf(path) >= 0)) {
        errno = ENOENT;
        return -1;
    }
    return result;
}

int unlinkFile(void*, const char* name) { return ::unlink(localPath(name).c_str()); }

int renameFile(void*, const char* from, const char* to) {
    const std::string source = localPath(from);
    const std::string target = localPath(to);
    if (::rename(source.c_str(), target.c_str()) != 0) return -1;
    registry().copy(source, target);
    return 0;
}

int makeDirectory(void*, const char* name, long mode) {
    return ::mkdir(localPath(name).c_str(), static_cast<mode_t>(mode));
}

int removeDirectory(void*, const char* name) { return ::rmdir(localPath(name).c_str()); }

// The entry names of a directory, "." and ".." included as GDAL's local handler lists them;
// stops after more than `maxFiles` when that is positive.
char** readDirectory(void*, const char* name, int maxFiles) {
    DIR* directory = ::opendir(localPath(name).c_str());
    if (directory == nullptr) return nullptr;
    CPLStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        names.AddString(entry->d_name);
        if (maxFiles > 0 && names.Count() > maxFiles) break;
    }
    ::closedir(directory);
    return names.StealList();
}

void installHandler() {
    VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
    callbacks->open = openFile;
    callbacks->close = closeFile;
    callbacks->tell = tellFile;
    callbacks->seek = seekFile;
    callbacks->read = readFile;
    callbacks->eof = eofFile;
    callbacks->write = writeFile;
    callbacks->flush = flushFile;
    callbacks->truncate = truncateFile;
    callbacks->stat = statFile;
    callbacks->unlink = unlinkFile;
    callbacks->rename = renameFile;
    callbacks->mkdir = makeDirectory;
    callbacks->rmdir = removeDirectory;
    callbacks->read_dir = readDirectory;
    callbacks->nBufferSize = 0;  // a cached GDAL handle would be read-only; buffering is ours
    VSIInstallPluginHandler(kPrefix, callbacks);  // copies the callbacks
    VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

std::string checkedPath(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    const std::string absolute = std::filesystem::absolute(path).string();
    return kPrefix + absolute;
}

std::string uncheckedPath(const std::string& gdalPath) {
    if (gdalPath.compare(0, kPrefixLength, kPrefix) != 0) return gdalPath;
    return localPath(gdalPath.c_str() + kPrefixLength);
}

std::optional<std::string> writeErrorUnder(const std::string& pathPrefix) {
    return registry().firstUnder(pathPrefix);
}

void forgetWriteErrors(const std::string& pathPrefix) { registry().forget(pathPrefix); }

void injectWriteFailureAfter(const std::string& pathPrefix, std::uint64_t bytes, int error) {
    registry().inject(pathPrefix, bytes, error);
}

void clearInjectedWriteFailures() { registry().clearInjections(); }

}  // namespace tq::cpl::msn
