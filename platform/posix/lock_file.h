#pragma once
// Cross-process lock of one name for the user: flock(LOCK_EX) on
// <runtime>/locks/<name>. A holder that dies releases it; threads of one process
// exclude each other too, since each holder opens its own descriptor.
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

    void release() noexcept;

private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace sorn::platform::posix
