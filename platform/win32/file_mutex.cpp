// Named kernel mutexes, created or opened for each operation and closed with it; the
// name has no namespace prefix, so every process of the user's logon shares it.
#include "platform/file_mutex.h"

#include <windows.h>

#include "platform/win32/last_error.h"

namespace sorn::platform {
namespace {

class KernelMutex final : public FileMutex {
public:
    explicit KernelMutex(HANDLE handle) : handle_(handle) {}
    ~KernelMutex() override { ::CloseHandle(handle_); }
    KernelMutex(const KernelMutex&) = delete;
    KernelMutex& operator=(const KernelMutex&) = delete;

    WaitOutcome wait(int timeoutMs) override {
        switch (::WaitForSingleObject(handle_, static_cast<DWORD>(timeoutMs))) {
            case WAIT_OBJECT_0:
                return WaitOutcome::Signalled;
            case WAIT_ABANDONED:
                return WaitOutcome::Abandoned;
            case WAIT_TIMEOUT:
                return WaitOutcome::TimedOut;
            default:
                return WaitOutcome::Failed;
        }
    }

    void release() override { ::ReleaseMutex(handle_); }

private:
    HANDLE handle_;
};

class Win32FileMutexes final : public FileMutexes {
public:
    std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) override {
        HANDLE handle = ::CreateMutexA(nullptr, FALSE, name.c_str());
        if (!handle) {
            error = win32::lastError();
            return nullptr;
        }
        error = kOk;
        return std::make_unique<KernelMutex>(handle);
    }
};

}  // namespace

FileMutexes& FileMutexes::real() {
    static Win32FileMutexes instance;
    return instance;
}

}  // namespace sorn::platform
