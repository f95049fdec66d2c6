#pragma once
// Cross-process lock of one name for the user: flock(LOCK_EX) on
// <runtime>/locks/<name>. A holder that dies releases it; threads of one process
// exclude each other too, since each holder opens its own descriptor.
//
// Every lock file is removed when released, so names of temporary files do not pile up.
// That is safe because each taker re-checks, once it holds the lock, that the file it
// locked is still the one named; a file removed or replaced meanwhile is let go and the
// name taken anew. A lock file that is not the user's regular file is never used: it is
// removed and made anew.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sorn::platform::posix {

class LockFile {
public:
    enum class Outcome { Acquired, TimedOut, Failed };

    // Waits at most `timeoutMs` (polling) for the lock of `name`. On Failed, `error`
    // holds the errno of the step that failed.
    static Outcome acquire(const std::string& name, int timeoutMs, std::optional<LockFile>& lock,
                           uint32_t* error = nullptr);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Removes the lock file and lets the lock go.
    void release() noexcept;

private:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

}  // namespace sorn::platform::posix
