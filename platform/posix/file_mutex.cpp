// Named file mutexes as lock files: waiting polls flock, and a holder that dies
// releases the lock with its descriptor. Without a runtime folder, the file itself is locked.
#include "platform/file_mutex.h"

#include <optional>

#include "platform/posix/lock_file.h"

namespace sorn::platform {
namespace {

// Holds one lock request for its whole life; `held_` carries the lock from a successful wait() to
// release(), and destroying the mutex drops whatever it still holds.
class LockFileMutex final : public FileMutex {
public:
    explicit LockFileMutex(posix::LockFile::Request request) : request_(std::move(request)) {}

    // acquire() gets `held_` by reference, so the lock it takes outlives this call. Failed leaves
    // the switch for the last return, and TimedOut stays distinct so that a caller can tell a busy
    // lock from a broken one.
    WaitOutcome wait(int timeoutMs) override {
        switch (posix::LockFile::acquire(request_, timeoutMs, held_)) {
            case posix::LockFile::Outcome::Acquired:
                return WaitOutcome::Signalled;
            case posix::LockFile::Outcome::TimedOut:
                return WaitOutcome::TimedOut;
            case posix::LockFile::Outcome::Failed:
                break;
        }
        return WaitOutcome::Failed;
    }
    // Destroying the LockFile ends the hold; with `held_` empty, reset() does nothing.
    void release() override { held_.reset(); }

private:
    posix::LockFile::Request request_;
    std::optional<posix::LockFile> held_;
};

// Opening only builds a request and sets `error` to kOk; acquire() is first called in wait(), so
// locking trouble shows there and not here.
class PosixFileMutexes final : public FileMutexes {
public:
    std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) override {
        return openFor(name, {}, false, error);
    }
    std::unique_ptr<FileMutex> openForTemporaryFile(const std::string& name,
                                                    SysError& error) override {
        return openFor(name, {}, true, error);
    }
    std::unique_ptr<FileMutex> openForRepeatedUse(const std::string& name, const std::string& file,
                                                  SysError& error) override {
        error = kOk;
        // Starts from the same KeepFile request that openFor builds when `temporary` is false,
        // then adds keepOpen, which the other open calls leave at its default.
        posix::LockFile::Request request{name, file, posix::LockFile::OnRelease::KeepFile};
        request.keepOpen = true;
        return std::make_unique<LockFileMutex>(std::move(request));
    }
    std::unique_ptr<FileMutex> openFor(const std::string& name, const std::string& file,
                                       bool temporary, SysError& error) override {
        error = kOk;
        return std::make_unique<LockFileMutex>(
            posix::LockFile::Request{name, file,
                                     temporary ? posix::LockFile::OnRelease::RemoveFile
                                               : posix::LockFile::OnRelease::KeepFile});
    }
};

}  // namespace

FileMutexes& FileMutexes::real() {
    static PosixFileMutexes instance;
    return instance;
}

}  // namespace sorn::platform
