#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/lock_wait.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/process_user.h"
#include "platform/posix/runtime_dir.h"

namespace sorn::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ownRegularFile(const struct stat& info) {
    return isOwnEntry(info, EntryKind::File);
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// The lasting lock files this process has checked whole, by path: a later taker that locked
// the same file, still named, needs no second look.
class CheckedLockFiles {
public:
    bool has(const std::string& path, const struct stat& info) {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto found = files_.find(path);
        return found != files_.end() && found->second.first == info.st_dev &&
               found->second.second == info.st_ino;
    }
    void add(const std::string& path, const struct stat& info) {
        const std::lock_guard<std::mutex> hold(lock_);
        files_[path] = {info.st_dev, info.st_ino};
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> files_;
};

CheckedLockFiles& checkedLockFiles() {
    static CheckedLockFiles checked;
    return checked;
}

// The lock files kept open, unlocked, between takes (Request::keepOpen): the latest few, one
// descriptor for each path, for the next taker of that path in this process. A descriptor
// inherited by a forked child shares its parent's open file and so its parent's lock: the
// child starts with none kept (it opens its own), and what it inherited is never used, never
// unlocked (that would unlock the parent) and goes at its exec (close-on-exec).
class KeptOpenLockFiles {
public:
    KeptOpenLockFiles() : state_(std::make_unique<State>()) {
        ::pthread_atfork(nullptr, nullptr, &KeptOpenLockFiles::startAfresh);
    }

    // The kept descriptor of `path`, taken out (none: an empty one).
    Descriptor take(const std::string& path) {
        State& state = *state_;
        const std::lock_guard<std::mutex> hold(state.lock);
        for (auto at = state.kept.begin(); at != state.kept.end(); ++at) {
            if (at->path == path && at->fs == &fileSystem()) {
                Descriptor found = std::move(at->fd);
                state.kept.erase(at);
                return found;
            }
        }
        return {};
    }

    // Lets go the lock of `fd`, taken out (or opened) in this process as `generation` said,
    // and keeps the descriptor for the next taker of `path`; the oldest kept one goes when
    // too many are kept, and `fd` itself when one of the path is kept already. A descriptor
    // of the parent process is closed, not unlocked.
    void giveBack(const std::string& path, Descriptor fd, unsigned generation) noexcept {
        if (generation != forks_.load() || fileSystem().unlock(fd.get()) != 0) return;
        try {
            State& state = *state_;
            const std::lock_guard<std::mutex> hold(state.lock);
            for (const Kept& kept : state.kept) {
                if (kept.path == path && kept.fs == &fileSystem()) return;
            }
            if (state.kept.size() >= kMostKept) state.kept.erase(state.kept.begin());
            state.kept.push_back({path, &fileSystem(), std::move(fd)});
        } catch (...) {
            // No room to keep it: it is closed.
        }
    }

    // Counts the forks, so that a holder made before one is told from one made after it.
    static unsigned generation() { return forks_.load(); }

private:
    struct Kept {
        std::string path;
        FileSystem* fs;  // the file layer that opened it
        Descriptor fd;
    };
    struct State {
        std::mutex lock;
        std::vector<Kept> kept;
    };
    static constexpr size_t kMostKept = 4;

    // In a forked child: the parent's state is left as it was (another thread may have held
    // its lock at the fork), and its descriptors with it.
    static void startAfresh() {
        forks_.fetch_add(1);
        KeptOpenLockFiles& kept = instance();
        (void)kept.state_.release();
        kept.state_ = std::make_unique<State>();
    }

    static KeptOpenLockFiles& instance();
    friend KeptOpenLockFiles& keptOpenLockFiles();

    static inline std::atomic<unsigned> forks_{0};
    std::unique_ptr<State> state_;
};

KeptOpenLockFiles& KeptOpenLockFiles::instance() {
    static KeptOpenLockFiles kept;
    return kept;
}

KeptOpenLockFiles& keptOpenLockFiles() {
    return KeptOpenLockFiles::instance();
}

// Removes what sits at `path` where a lock file belongs (a link, a folder, a socket, another
// user's file), so that one of the user's own can be made there. 0 or errno.
int removeMisplaced(const std::string& path) {
    FileSystem& fs = fileSystem();
    struct stat found {};
    if (fs.lstat(path, found) == 0 && S_ISDIR(found.st_mode)) {
        const int error = fs.rmdir(path);
        return error == ENOENT ? 0 : error;
    }
    const int error = fs.unlink(path);
    return error == ENOENT ? 0 : error;
}

// Opens the lock file at `path`, made when missing, and removes what is not a file there.
// 0 or errno.
int openLockFile(const std::string& path, Descriptor& out) {
    FileSystem& fs = fileSystem();
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        const int error = fs.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600, fd);
        if (error == 0) {
            out = Descriptor(fd);
            return 0;
        }
        if (error != ELOOP && error != ENXIO && error != EISDIR && error != EWOULDBLOCK) {
            return error;
        }
        if (const int failed = removeMisplaced(path)) return failed;
    }
    return EPERM;
}

// What a taker found of the lock file it opened as `fd`.
enum class Found { Held, NotOurs, Gone };

// Checks the locked (or, before waiting, the opened) lock file: the user's regular file,
// still named `path`. A lasting file checked so before in this process passes on its
// identity alone.
Found checkLockFile(int fd, const std::string& path, bool lasting, int& error) {
    FileSystem& fs = fileSystem();
    struct stat locked {};
    if ((error = fs.fstat(fd, locked)) != 0) return Found::Gone;
    if (locked.st_nlink == 0) return Found::Gone;  // removed by its releaser meanwhile
    if (lasting && checkedLockFiles().has(path, locked)) return Found::Held;
    if (!ownRegularFile(locked)) return Found::NotOurs;
    struct stat named {};
    if (fs.lstat(path, named) != 0 || !sameFile(named, locked)) return Found::Gone;
    if (lasting) checkedLockFiles().add(path, locked);
    return Found::Held;
}

// The lock of `request` as a lock file in `folder`; Failed with `error` set when no lock
// file can be had there.
LockFile::Outcome lockInFolder(std::string folder, const LockFile::Request& request,
                               Clock::time_point deadline, Descriptor& out, std::string& path,
                               int& error) {
    const bool lasting = request.onRelease == LockFile::OnRelease::KeepFile;
    path = folder + "/" + request.name;
    bool remade = false;
    for (int attempt = 0;; ++attempt) {
        // Each pass that finds the file gone or replaced takes it anew, while time is left.
        if (attempt >= 8 && Clock::now() >= deadline) return LockFile::Outcome::TimedOut;
        Descriptor held;
        if (request.keepOpen && attempt == 0) held = keptOpenLockFiles().take(path);
        error = held ? 0 : openLockFile(path, held);
        if (error == ENOENT && !remade) {
            // The folder was removed since it was first checked: made anew, try once more.
            remade = true;
            uint32_t code = 0;
            folder = makeRuntimeDir("locks", &code);
            if (folder.empty()) {
                error = static_cast<int>(code);
                return LockFile::Outcome::Failed;
            }
            path = folder + "/" + request.name;
            continue;
        }
        if (error) return LockFile::Outcome::Failed;
        error = tryHeldLock(held.get(), LockKind::Flock, path);
        if (error == EWOULDBLOCK) {
            // Busy: wait only for a lock file of the user's own that is still named.
            const Found found = checkLockFile(held.get(), path, lasting, error);
            if (found == Found::NotOurs) {
                held.close();
                if ((error = removeMisplaced(path)) != 0) return LockFile::Outcome::Failed;
                continue;
            }
            if (found == Found::Gone) {
                if (error) return LockFile::Outcome::Failed;
                continue;
            }
            error = waitForHeldLock(held.get(), LockKind::Flock, path, remainingMs(deadline));
        }
        if (error == ETIMEDOUT) return LockFile::Outcome::TimedOut;
        if (error) return LockFile::Outcome::Failed;
        switch (checkLockFile(held.get(), path, lasting, error)) {
            case Found::Held:
                out = std::move(held);
                return LockFile::Outcome::Acquired;
            case Found::NotOurs:
                held.close();
                if ((error = removeMisplaced(path)) != 0) return LockFile::Outcome::Failed;
                break;
            case Found::Gone:
                if (error) return LockFile::Outcome::Failed;
                break;  // a releaser removed it while we waited: the name anew
        }
    }
}

// The lock of `guarded` taken on the file itself, for want of a lock folder.
LockFile::Outcome lockOnFile(const std::string& guarded, Clock::time_point deadline,
                             Descriptor& out, int& error) {
    FileSystem& fs = fileSystem();
    for (int attempt = 0;; ++attempt) {
        if (attempt >= 8 && Clock::now() >= deadline) return LockFile::Outcome::TimedOut;
        int fd = -1;
        if ((error = fs.open(guarded, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600, fd)) != 0)
            return LockFile::Outcome::Failed;
        Descriptor held(fd);
        struct stat opened {};
        if ((error = fs.fstat(fd, opened)) != 0) return LockFile::Outcome::Failed;
        if (!ownRegularFile(opened)) {
            error = EPERM;
            return LockFile::Outcome::Failed;
        }
        error = waitForHeldLock(fd, LockKind::Record, guarded, remainingMs(deadline));
        if (error == ETIMEDOUT) return LockFile::Outcome::TimedOut;
        if (error) return LockFile::Outcome::Failed;
        // Still the file named? A writer may have renamed a new version over it meanwhile.
        struct stat named {};
        if ((error = fs.lstat(guarded, named)) == 0 && sameFile(named, opened)) {
            out = std::move(held);
            return LockFile::Outcome::Acquired;
        }
        if (error && error != ENOENT) return LockFile::Outcome::Failed;
    }
}

bool validName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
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
        if (fs.fstat(fd, locked) != 0 || !ownRegularFile(locked) || fs.tryLock(fd, true) != 0) {
            continue;
        }
        if (fs.lstat(path, named) == 0 && sameFile(named, locked)) fs.unlink(path);
    }
}

LockFile::Outcome LockFile::acquire(const Request& request, int timeoutMs,
                                    std::optional<LockFile>& lock, uint32_t* error) {
    lock.reset();
    if (!validName(request.name)) {
        if (error) *error = EINVAL;
        return Outcome::Failed;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    uint32_t code = 0;
    const std::string folder = runtimeDir("locks", &code);
    int failed = static_cast<int>(code);
    if (!folder.empty()) {
        static std::once_flag swept;
        std::call_once(swept, [&] { removeUnheldLockFiles(folder); });
        Descriptor held;
        std::string path;
        const Outcome outcome = lockInFolder(folder, request, deadline, held, path, failed);
        if (outcome == Outcome::Acquired) {
            const bool keepOpen = request.keepOpen && request.onRelease == OnRelease::KeepFile;
            lock.emplace(LockFile(held.release(), path, request.onRelease, keepOpen));
            lock->generation_ = KeptOpenLockFiles::generation();
        }
        if (outcome != Outcome::Failed) return outcome;
    }
    if (!request.guarded.empty()) {
        Descriptor held;
        const Outcome outcome = lockOnFile(request.guarded, deadline, held, failed);
        if (outcome == Outcome::Acquired) {
            lock.emplace(LockFile(held.release(), request.guarded, OnRelease::KeepFile));
        }
        if (outcome != Outcome::Failed) return outcome;
    }
    if (error) *error = static_cast<uint32_t>(failed ? failed : EINVAL);
    return Outcome::Failed;
}

LockFile::Outcome LockFile::acquire(const std::string& name, int timeoutMs,
                                    std::optional<LockFile>& lock, uint32_t* error,
                                    OnRelease onRelease) {
    return acquire(Request{name, {}, onRelease}, timeoutMs, lock, error);
}

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      onRelease_(other.onRelease_),
      keepOpen_(other.keepOpen_),
      generation_(other.generation_) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        onRelease_ = other.onRelease_;
        keepOpen_ = other.keepOpen_;
        generation_ = other.generation_;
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
    if (keepOpen_) {
        keptOpenLockFiles().giveBack(path_, Descriptor(std::exchange(fd_, -1)), generation_);
        return;
    }
    fileSystem().close(fd_);  // closing the descriptor drops the lock
    fd_ = -1;
}

}  // namespace sorn::platform::posix
