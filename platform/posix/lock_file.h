#pragma once
// Cross-process lock of one name for the user: flock(LOCK_EX) on
// <runtime>/locks/<name>. A holder that dies releases it; threads of one process
// exclude each other too, since each holder opens its own descriptor.
//
// The lock file of a temporary file is removed when released, so names used once do not pile
// up. That is safe because each taker checks, once it holds the lock, that the file it locked
// is still named (a releaser removes its file while it still holds it); a file removed or
// replaced meanwhile is let go and the name taken anew. Lasting names (the store, the log
// files) keep their lock file: removing it would add a file creation and removal to every
// operation and buys nothing. A lasting lock file is checked whole once per process (a
// regular file of the user's, still at its name); later takers only see that they locked that
// same file and that it still has a name. A lock file that is not the user's regular file is
// never used: it is removed and made anew. The lock files that no one holds (left by a taker
// that was killed) are removed at a process's first lock.
//
// A lock file kept open between takes (Request::keepOpen) holds no lock while it waits: other
// processes take the lock between the takes of this one, and a cleaner may remove the file
// meanwhile, which the next taker sees (it has no name any more) and takes the name anew. A
// forked child never uses its parent's kept descriptors: they share the parent's lock.
//
// Without a runtime folder (none can be made, or no lock file in it), a lock that names the
// file it guards is taken on that file itself: a write record lock of the whole file, which
// meets no flock, so it leaves the file's own uses free (a writer's lock on its temporary).
// The file is made empty (0600) when missing and never removed; one that is not the user's
// own regular file (a link, a FIFO, another user's) cannot be locked so.
//
// Every wait goes through waitForHeldLock (lock_wait.h): a holder that kept a lock a whole
// wait is remembered as stuck, and later takers of that lock in the process only try once.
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

    struct Request {
        std::string name;     // the lock's name: a file name, no folder
        std::string guarded;  // the file the lock is for (its fallback), or empty for none
        OnRelease onRelease = OnRelease::KeepFile;
        // A lasting lock taken again and again (a log file's, at every line): its lock file
        // stays open, unlocked, between takes in this process, so that a take opens nothing.
        bool keepOpen = false;
    };

    // Waits at most `timeoutMs` (polling; only one try while its holder is remembered as
    // stuck) for the lock of `request`. On Failed, `error` holds the errno of the step that
    // failed: neither a lock file nor the guarded file could be locked.
    static Outcome acquire(const Request& request, int timeoutMs, std::optional<LockFile>& lock,
                           uint32_t* error = nullptr);
    // The lock of `name` alone, with nothing to fall back on.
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
    LockFile(int fd, std::string path, OnRelease onRelease, bool keepOpen = false)
        : fd_(fd), path_(std::move(path)), onRelease_(onRelease), keepOpen_(keepOpen) {}
    int fd_ = -1;
    std::string path_;
    OnRelease onRelease_ = OnRelease::KeepFile;
    bool keepOpen_ = false;    // given back open, unlocked, on release
    unsigned generation_ = 0;  // the forks counted when it was taken
};

}  // namespace sorn::platform::posix
