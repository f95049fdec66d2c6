#pragma once
// Cross-process lock of one name for the user: flock(LOCK_EX) on
// <runtime>/locks/<name>. A holder that dies releases it; threads of one process
// exclude each other too, since each holder opens its own descriptor.
//
// The lock file of a temporary file is removed when released, so names used once do not pile
// up. That is safe because each taker re-checks, once it holds the lock, that the file it
// locked is still the one named; a file removed or replaced meanwhile is let go and the name
// taken anew. Lasting names (the store, the log files) keep their lock file: removing it would
// add a file creation and removal to every operation and buys nothing. A lock file that is
// not the user's regular file is never used: it is removed and made anew. The lock files that
// no one holds (left by a taker that was killed) are removed at a process's first lock.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sorn::platform::posix {

// Removes the lock files in `folder` that no one holds, each under its own lock, as a
// releaser removes its own; those held and those not the user's regular files stay.
void removeUnheldLockFiles(const std::string& folder);

class LockFile {
public:
    enum class Outcome { Acquired, TimedOut, Failed };
    enum class OnRelease { KeepFile, RemoveFile };  // RemoveFile: a name used once

    // Waits at most `timeoutMs` (polling) for the lock of `name`. On Failed, `error`
    // holds the errno of the step that failed.
    static Outcome acquire(const std::string& name, int timeoutMs, std::optional<LockFile>& lock,
                           uint32_t* error = nullptr, OnRelease onRelease = OnRelease::KeepFile);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Lets the lock go (removing the lock file first when asked to).
    void release() noexcept;

private:
    LockFile(int fd, std::string path, OnRelease onRelease)
        : fd_(fd), path_(std::move(path)), onRelease_(onRelease) {}
    int fd_ = -1;
    std::string path_;
    OnRelease onRelease_ = OnRelease::KeepFile;
};

}  // namespace sorn::platform::posix
