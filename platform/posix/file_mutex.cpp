// Named file mutexes as lock files: waiting polls flock, and a holder that dies
// releases the lock with its descriptor.
#include "platform/file_mutex.h"

#include <optional>

#include "platform/posix/lock_file.h"

namespace sorn::platform {
namespace {

class LockFileMutex final : public FileMutex {
public:
    explicit LockFileMutex(std::string name) : name_(std::move(name)) {}

    WaitOutcome wait(int timeoutMs) override {
        switch (posix::LockFile::acquire(name_, timeoutMs, held_)) {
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
    std::optional<posix::LockFile> held_;
};

class PosixFileMutexes final : public FileMutexes {
public:
    std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) override {
        error = kOk;
        return std::make_unique<LockFileMutex>(name);
    }
};

}  // namespace

FileMutexes& FileMutexes::real() {
    static PosixFileMutexes instance;
    return instance;
}

}  // namespace sorn::platform
