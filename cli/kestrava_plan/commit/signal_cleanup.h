#pragma once

#include <cstddef>
#include <string>

namespace tq::cpl::msn {

/// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove every registered
/// temporary (and the companion files a driver may have made beside it), write the interrupt
/// line (setInterruptLine()) to standard error and end the process with _exit(128 + signal),
/// the status a shell reports for a program stopped by that signal: 130, 143, 129, 141. SIGABRT (an assertion, std::terminate) removes them too, at once, and then
/// aborts as it would have. A
/// signal that is ignored when this is called (nohup, a background job) stays ignored. Call it
/// early in main(), before the first output is created; calling it again changes nothing.
void installSignalCleanup();

/// Sets the line the handlers write before the process ends by one of those signals: what
/// became of the outputs. Until it is first called, "kestrava-plan: interrupted: outputs
/// unchanged" (or, after noteDirectOutput(), that no file was replaced and what went to
/// standard output, a device or a pipe is incomplete). Lines longer than 4 KiB are cut. Call it
/// from one thread at a time.
void setInterruptLine(const std::string& line);

/// Notes that an output is written directly, not put into place (standard output, a device, a
/// pipe), for the default interrupt line.
void noteDirectOutput();

/// One entry of the fixed-size table the signal handler reads: the path of a temporary output
/// and the length of its stem. Besides the path itself the handler removes the path with each of
/// "-journal", "-wal", "-shm", ".aux.xml" appended, and the stem with each of ".shp", ".shx",
/// ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx" appended. A temporary folder registered with
/// folder() (or a registered path that turns out to be a folder) is removed with everything in
/// it, folders four levels deep. A path that does not fit
/// the table (too long, or every entry taken) is not registered and stays behind when a signal
/// ends the run.
class TemporaryRegistration {
public:
    /// Registers nothing.
    TemporaryRegistration() = default;
    /// Registers `path`, whose first `stemLength` characters are the stem of its companions.
    TemporaryRegistration(const std::string& path, std::size_t stemLength);
    /// Registers the temporary folder `path`: the handler removes the files in it, then it.
    static TemporaryRegistration folder(const std::string& path);
    /// Releases the entry.
    ~TemporaryRegistration();
    TemporaryRegistration(TemporaryRegistration&& other) noexcept;
    TemporaryRegistration& operator=(TemporaryRegistration&& other) noexcept;
    TemporaryRegistration(const TemporaryRegistration&) = delete;
    TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

    /// True while the path is in the table.
    bool registered() const { return slot_ >= 0; }
    /// Takes the path out of the table: the handler no longer removes it.
    void release();

private:
    int slot_ = -1;
};

/// Holds back the cleanup signals while it lives, in every thread: a signal that arrives is only
/// noted, and the process ends as the signal would have ended it (temporaries removed, status
/// 128 + signal) when the last such object is destroyed. Used while outputs are being put into
/// place, so that an interrupt cannot leave some of them replaced and others not.
class SignalCleanupDeferred {
public:
    SignalCleanupDeferred();
    ~SignalCleanupDeferred();
    SignalCleanupDeferred(const SignalCleanupDeferred&) = delete;
    SignalCleanupDeferred& operator=(const SignalCleanupDeferred&) = delete;
};

}  // namespace tq::cpl::msn
