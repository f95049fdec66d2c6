/*
 * Turns POSIX file calls into methods that return 0 or an errno value and hand their results back
 * through reference parameters. Calls wrapped in retried() run again after EINTR, the rest are
 * made once, and both take their error from failure(). The two folder listings open their stream
 * differently but share listed(), which reads and closes it. The implementation keeps no state of
 * its own: descriptors belong to the callers, so one instance serves the whole process.
 */
#include "platform/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sorn::platform::posix {
namespace {

// Must be called right after the failed call, before anything else can change errno. A zero errno
// becomes EIO, because returning 0 would report the failure as success.
int failure() {
    return errno ? errno : EIO;
}

// Runs a system call that reports failure as -1, again while it is interrupted.
template <class Call>
int retried(Call call) {
    // Only -1 counts as failure; the real result reaches the caller through a variable the lambda
    // assigns. A read interrupted once and then giving 5 bytes sets `n` to -1, then to 5, and 0 is
    // returned.
    for (;;) {
        if (call() != -1) return 0;
        if (errno != EINTR) return failure();
    }
}

}  // namespace

// Has a body in the base class, unlike the pure virtual calls, so an implementation that does not
// override it makes the real flock call.
int FileSystem::unlock(int fd) {
    return retried([&] { return ::flock(fd, LOCK_UN); });
}

namespace {

class PosixFileSystem final : public FileSystem {
public:
    int open(const std::string& path, int flags, mode_t mode, int& fd) override {
        fd = -1;
        return retried([&] { return fd = ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    }
    // Made once, not through retried(): the number may already belong to a file another thread has
    // just opened, and a second close would hit that one.
    int close(int fd) override {
        // A close interrupted by a signal has still released the descriptor on Linux.
        return ::close(fd) == 0 || errno == EINTR ? 0 : failure();
    }
    int read(int fd, void* data, size_t length, size_t& got) override {
        got = 0;
        ssize_t n = 0;
        const int error = retried([&] { return n = ::read(fd, data, length); });
        // `n` is -1 after a failure, which as size_t would be a huge count, so `got` keeps its 0.
        if (error == 0) got = static_cast<size_t>(n);
        return error;
    }
    // A short write is a success here: 4096 of 10000 bytes gives 0 with `done` at 4096, and
    // sending the rest is up to the caller.
    int write(int fd, const void* data, size_t length, size_t& done) override {
        done = 0;
        ssize_t n = 0;
        const int error = retried([&] { return n = ::write(fd, data, length); });
        if (error == 0) done = static_cast<size_t>(n);
        return error;
    }
    int fsync(int fd) override {
        return retried([&] { return ::fsync(fd); });
    }
    int ftruncate(int fd, off_t length) override {
        return retried([&] { return ::ftruncate(fd, length); });
    }
    int seek(int fd, off_t offset) override {
        return ::lseek(fd, offset, SEEK_SET) < 0 ? failure() : 0;
    }
    int fstat(int fd, struct stat& info) override {
        return ::fstat(fd, &info) == 0 ? 0 : failure();
    }
    int lstat(const std::string& path, struct stat& info) override {
        return ::lstat(path.c_str(), &info) == 0 ? 0 : failure();
    }
    int stat(const std::string& path, struct stat& info) override {
        return ::stat(path.c_str(), &info) == 0 ? 0 : failure();
    }
    int readLink(const std::string& path, std::string& target) override {
        target.clear();
        // readlink cuts a long text without an error and adds no terminator, so a full buffer may
        // mean a cut one. A text of 300 bytes fills the first 256, is read again with 512, and is
        // then trimmed to 300.
        for (size_t size = 256;; size *= 2) {
            std::string buffer(size, '\0');
            const ssize_t n = ::readlink(path.c_str(), buffer.data(), size);
            if (n < 0) return failure();
            if (static_cast<size_t>(n) < size) {
                buffer.resize(static_cast<size_t>(n));
                target = std::move(buffer);
                return 0;
            }
        }
    }
    int fchmod(int fd, mode_t mode) override {
        return retried([&] { return ::fchmod(fd, mode); });
    }
    int fchown(int fd, uid_t owner, gid_t group) override {
        return retried([&] { return ::fchown(fd, owner, group); });
    }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : failure();
    }
    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : failure();
    }
    int unlink(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : failure();
    }
    int mkdir(const std::string& path, mode_t mode) override {
        return ::mkdir(path.c_str(), mode) == 0 ? 0 : failure();
    }
    int list(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        DIR* dir = ::opendir(folder.c_str());
        return dir ? listed(dir, names) : failure();
    }
    // LOCK_NB makes a held lock come back as EWOULDBLOCK, which retried() passes on at once; any
    // waiting is the caller's.
    int tryLock(int fd, bool exclusive) override {
        return retried([&] { return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); });
    }
    int tryLockRecord(int fd) override {
        // Zeroing also sets l_pid to 0, which F_OFD_SETLK requires.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
        const int error = retried([&] { return ::fcntl(fd, F_OFD_SETLK, &whole); });
        // fcntl may report a held lock as either error; folding both into one lets callers test
        // for the same value as with tryLock.
        return error == EACCES || error == EAGAIN ? EWOULDBLOCK : error;
    }
    int rmdir(const std::string& path) override {
        return ::rmdir(path.c_str()) == 0 ? 0 : failure();
    }
    int access(const std::string& path, int mode) override {
        return ::access(path.c_str(), mode) == 0 ? 0 : failure();
    }
    int openAt(int folder, const std::string& name, int flags, mode_t mode, int& fd) override {
        fd = -1;
        return retried(
            [&] { return fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode); });
    }
    int fstatAt(int folder, const std::string& name, struct stat& info, int flags) override {
        return ::fstatat(folder, name.c_str(), &info, flags) == 0 ? 0 : failure();
    }
    int unlinkAt(int folder, const std::string& name, int flags) override {
        return ::unlinkat(folder, name.c_str(), flags) == 0 ? 0 : failure();
    }
    // The duplicate shares its read position with `folder`, so the stream is rewound first;
    // otherwise a second listing would start where the last one ended and find nothing.
    int listAt(int folder, std::vector<std::string>& names) override {
        names.clear();
        // fdopendir takes the descriptor it is given: list a duplicate so `folder` stays open.
        const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return failure();
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            // Saved before the close below, which may overwrite errno.
            const int error = failure();
            ::close(copy);
            return error;
        }
        ::rewinddir(dir);
        return listed(dir, names);
    }

private:
    // Reads every name of `dir` and closes it.
    static int listed(DIR* dir, std::vector<std::string>& names) {
        // readdir returns null both at the end and on an error; only an errno that was cleared
        // beforehand tells them apart.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        // Taken before closedir can change it. After an error, `names` still holds the entries
        // read so far, so callers must check the result first.
        const int error = errno;
        ::closedir(dir);
        return error;
    }
};

}  // namespace

FileSystem& FileSystem::real() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace sorn::platform::posix
