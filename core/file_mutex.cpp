/*
 * Runs a piece of work under a mutex named after a file. The three entry points differ only in how
 * they open the mutex; underMutex then does the waiting, running and releasing for them all, and a
 * mutex that cannot be opened gives false just as a timed-out wait does.
 */
#include "core/file_mutex.h"

#include "core/file_routines.h"
#include "platform/file_mutex.h"

namespace sorn {

namespace {

bool underMutex(std::unique_ptr<platform::FileMutex> mutex, const std::function<void()>& work) {
    if (!mutex) return false;
    switch (mutex->wait(kFileMutexWaitMs)) {
        case platform::WaitOutcome::Signalled:
        case platform::WaitOutcome::Abandoned: {
            // Release even when the work throws, so the mutex is never left held.
            struct Releaser {
                platform::FileMutex& held;
                ~Releaser() { held.release(); }
            } releaser{*mutex};
            // True means only that the work ran: its own outcome has to come out through what it
            // captures, and an exception from it passes on to the caller after the release.
            work();
            return true;
        }
        case platform::WaitOutcome::TimedOut:
        case platform::WaitOutcome::Failed:
            break;
    }
    return false;
}

}  // namespace

bool underFileMutex(const std::string& path, const std::function<void()>& work) {
    platform::SysError error = platform::kOk;
    return underMutex(platform::fileMutexes().openFor(fileMutexName(path), path, false, error),
                      work);
}

bool underRepeatedFileMutex(const std::string& path, const std::function<void()>& work) {
    platform::SysError error = platform::kOk;
    return underMutex(platform::fileMutexes().openForRepeatedUse(fileMutexName(path), path, error),
                      work);
}

bool underTemporaryFileMutex(const std::string& path, const std::function<void()>& work) {
    platform::SysError error = platform::kOk;
    return underMutex(platform::fileMutexes().openFor(fileMutexName(path), path, true, error),
                      work);
}

}  // namespace sorn
