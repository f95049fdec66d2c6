#include "platform/fake/fake_file_mutexes.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {
namespace {

class FakeFileMutex final : public FileMutex {
public:
    explicit FakeFileMutex(std::unique_ptr<FileMutex> real) : real_(std::move(real)) {}
    WaitOutcome wait(int timeoutMs) override {
        if (faults().check("WaitForSingleObject")) return WaitOutcome::Failed;
        return real_->wait(timeoutMs);
    }
    void release() override { real_->release(); }

private:
    std::unique_ptr<FileMutex> real_;
};

// The real mutex wrapped, unless the plan fails "CreateMutex".
std::unique_ptr<FileMutex> wrapped(
    std::unique_ptr<FileMutex> (FileMutexes::*open)(const std::string&, SysError&),
    const std::string& name, SysError& error) {
    if (auto code = faults().check("CreateMutex")) {
        error = *code;
        return nullptr;
    }
    auto real = (FileMutexes::real().*open)(name, error);
    if (!real) return nullptr;
    return std::make_unique<FakeFileMutex>(std::move(real));
}

}  // namespace

std::unique_ptr<FileMutex> FakeFileMutexes::open(const std::string& name, SysError& error) {
    return wrapped(&FileMutexes::open, name, error);
}

std::unique_ptr<FileMutex> FakeFileMutexes::openForTemporaryFile(const std::string& name,
                                                                 SysError& error) {
    return wrapped(&FileMutexes::openForTemporaryFile, name, error);
}

}  // namespace sorn::platform::fake
