#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/posix/runtime_dir.h"

namespace sorn::platform::posix {

LockFile::Outcome LockFile::acquire(const std::string& name, int timeoutMs,
                                    std::optional<LockFile>& lock, uint32_t* error) {
    lock.reset();
    uint32_t code = 0;
    const std::string folder = runtimeDir("locks", &code);
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) {
        if (error) *error = code ? code : EINVAL;
        return Outcome::Failed;
    }
    const std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == ENOENT && !makeRuntimeDir("locks", &code).empty()) {
        // The folder was removed since it was first checked: made anew, try once more.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        if (error) *error = static_cast<uint32_t>(errno);
        return Outcome::Failed;
    }
    LockFile held(fd);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.emplace(std::move(held));
            return Outcome::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error) *error = static_cast<uint32_t>(errno);
            return Outcome::Failed;
        }
        if (Clock::now() >= deadline) return Outcome::TimedOut;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockFile::~LockFile() {
    release();
}

void LockFile::release() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the descriptor drops the flock
        fd_ = -1;
    }
}

}  // namespace sorn::platform::posix
