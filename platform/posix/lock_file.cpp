#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/runtime_dir.h"

namespace sorn::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the lock file of `path`, made when missing. One of another user's (or a link, or
// not a regular file) is removed and made anew. 0 or errno.
int openLockFile(const std::string& path, Descriptor& out, struct stat& info) {
    FileSystem& fs = fileSystem();
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        int error = fs.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600, fd);
        if (error == 0) {
            Descriptor held(fd);
            if ((error = fs.fstat(fd, info)) != 0) return error;
            if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
                out = std::move(held);
                return 0;
            }
        } else if (error != ELOOP && error != ENXIO && error != EISDIR && error != EWOULDBLOCK) {
            return error;
        }
        // A link, a folder, a socket or another user's file where the lock file belongs.
        struct stat found {};
        if (fs.lstat(path, found) == 0 && S_ISDIR(found.st_mode)) {
            if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return errno;
        } else if ((error = fs.unlink(path)) != 0 && error != ENOENT) {
            return error;
        }
    }
    return EPERM;
}

}  // namespace

void removeUnheldLockFiles(const std::string& folder) {
    FileSystem& fs = fileSystem();
    std::vector<std::string> names;
    if (fs.list(folder, names) != 0) return;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        int fd = -1;
        if (fs.open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0, fd) != 0) continue;
        const Descriptor held(fd);
        struct stat locked {};
        struct stat named {};
        if (fs.fstat(fd, locked) != 0 || !S_ISREG(locked.st_mode) || locked.st_uid != ::geteuid() ||
            fs.tryLock(fd, true) != 0) {
            continue;
        }
        if (fs.lstat(path, named) == 0 && sameFile(named, locked)) fs.unlink(path);
    }
}

LockFile::Outcome LockFile::acquire(const std::string& name, int timeoutMs,
                                    std::optional<LockFile>& lock, uint32_t* error,
                                    OnRelease onRelease) {
    lock.reset();
    uint32_t code = 0;
    std::string folder = runtimeDir("locks", &code);
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." ||
        name == "..") {
        if (error) *error = code ? code : EINVAL;
        return Outcome::Failed;
    }
    static std::once_flag swept;
    std::call_once(swept, [&] { removeUnheldLockFiles(folder); });
    std::string path = folder + "/" + name;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(50);
    bool remade = false;
    FileSystem& fs = fileSystem();
    for (;;) {
        Descriptor held;
        struct stat locked {};
        int failed = openLockFile(path, held, locked);
        if (failed == ENOENT && !remade) {
            // The folder was removed since it was first checked: made anew, try once more.
            remade = true;
            folder = makeRuntimeDir("locks", &code);
            if (!folder.empty()) {
                path = folder + "/" + name;
                continue;
            }
        }
        if (failed) {
            if (error) *error = static_cast<uint32_t>(failed);
            return Outcome::Failed;
        }
        for (;;) {
            failed = fs.tryLock(held.get(), true);
            if (failed != EWOULDBLOCK) break;
            if (Clock::now() >= deadline) return Outcome::TimedOut;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(1000));
        }
        if (failed) {
            if (error) *error = static_cast<uint32_t>(failed);
            return Outcome::Failed;
        }
        // Still the file named? A releaser may have removed it while we waited.
        struct stat named {};
        if (fs.lstat(path, named) == 0 && sameFile(named, locked)) {
            lock.emplace(LockFile(held.release(), path, onRelease));
            return Outcome::Acquired;
        }
    }
}

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      onRelease_(other.onRelease_) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        onRelease_ = other.onRelease_;
    }
    return *this;
}

LockFile::~LockFile() {
    release();
}

void LockFile::release() noexcept {
    if (fd_ < 0) return;
    // Removed while still held, so that no taker can lock this file and find it named.
    if (onRelease_ == OnRelease::RemoveFile) fileSystem().unlink(path_);
    fileSystem().close(fd_);  // closing the descriptor drops the flock
    fd_ = -1;
}

}  // namespace sorn::platform::posix
