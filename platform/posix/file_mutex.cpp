// Named file mutexes as lock files: waiting polls flock, and a holder that dies
// releases the lock with its descriptor.
#include "platform/file_mutex.h"

#include <optional>

#include "platform/posix/lock_file.h"

namespace sorn::platform {
namespace {

class LockFileMutex final : public FileMutex {
public:
    LockFileMutex(std::string name, posix::LockFile::OnRelease onRelease)
        : name_(std::move(name)), onRelease_(onRelease) {}

    WaitOutcome wait(int timeoutMs) override {
        switch (posix::LockFile::acquire(name_, timeoutMs, held_, nullptr, onRelease_)) {
            case posix::LockFile::Outcome::Acquired:
                return WaitOutcome::Signalled;
            case posix::LockFile::Outcome::TimedOut:
                return WaitOutcome::TimedOut;
            case posix::LockFile::Outcome::Failed:
                break;
        }
        return WaitOutcome::Failed;
    }
    void release() override { held_.reset(); }

private:
    std::string name_;
    posix::LockFile::OnRelease onRelease_;
    std::optional<posix::LockFile> held_;
};

class PosixFileMutexes final : public FileMutexes {
public:
    std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) override {
        error = kOk;
        return std::make_unique<LockFileMutex>(name, posix::LockFile::OnRelease::KeepFile);
    }
    std::unique_ptr<FileMutex> openForTemporaryFile(const std::string& name,
                                                    SysError& error) override {
        error = kOk;
        return std::make_unique<LockFileMutex>(name, posix::LockFile::OnRelease::RemoveFile);
    }
};

}  // namespace

FileMutexes& FileMutexes::real() {
    static PosixFileMutexes instance;
    return instance;
}

}  // namespace sorn::platform
