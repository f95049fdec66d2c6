/*
 * Puts planned faults in front of the real file mutexes. The three ways of opening all go through
 * `wrapped`, which asks the plan first, runs the real open as a callback only when no fault is
 * due, and returns the mutex inside a FakeFileMutex so that later waits can fail too.
 */
#include "platform/fake/fake_file_mutexes.h"

#include <functional>

#include "platform/fake/faults.h"

namespace sorn::platform::fake {
namespace {

class FakeFileMutex final : public FileMutex {
public:
    explicit FakeFileMutex(std::unique_ptr<FileMutex> real) : real_(std::move(real)) {}
    WaitOutcome wait(int timeoutMs) override {
        // A planned failure returns before the real wait, so the real mutex is not acquired by
        // this call.
        if (faults().check("WaitForSingleObject")) return WaitOutcome::Failed;
        return real_->wait(timeoutMs);
    }
    void release() override { real_->release(); }

private:
    std::unique_ptr<FileMutex> real_;
};

// The real mutex wrapped, unless the plan fails "CreateMutex".
std::unique_ptr<FileMutex> wrapped(const std::function<std::unique_ptr<FileMutex>()>& open,
                                   SysError& error) {
    // The planned code goes to the caller's `error`, and the real open does not run.
    if (auto code = faults().check("CreateMutex")) {
        error = *code;
        return nullptr;
    }
    auto real = open();
    // The callback captured the caller's `error` by reference, so a code set by the real open
    // arrives there unchanged.
    if (!real) return nullptr;
    return std::make_unique<FakeFileMutex>(std::move(real));
}

}  // namespace

std::unique_ptr<FileMutex> FakeFileMutexes::open(const std::string& name, SysError& error) {
    return wrapped([&] { return FileMutexes::real().open(name, error); }, error);
}

std::unique_ptr<FileMutex> FakeFileMutexes::openForTemporaryFile(const std::string& name,
                                                                 SysError& error) {
    return wrapped([&] { return FileMutexes::real().openForTemporaryFile(name, error); }, error);
}

std::unique_ptr<FileMutex> FakeFileMutexes::openFor(const std::string& name,
                                                    const std::string& file, bool temporary,
                                                    SysError& error) {
    return wrapped([&] { return FileMutexes::real().openFor(name, file, temporary, error); },
                   error);
}

}  // namespace sorn::platform::fake
