#pragma once
// File mutexes that forward to the real ones unless the fault plan fails
// "CreateMutex" (no mutex made) or "WaitForSingleObject" (the wait fails).
#include "platform/file_mutex.h"

namespace sorn::platform::fake {

class FakeFileMutexes final : public FileMutexes {
public:
    std::unique_ptr<FileMutex> open(const std::string& name, SysError& error) override;
    std::unique_ptr<FileMutex> openForTemporaryFile(const std::string& name,
                                                    SysError& error) override;
    std::unique_ptr<FileMutex> openFor(const std::string& name, const std::string& file,
                                       bool temporary, SysError& error) override;
};

}  // namespace sorn::platform::fake
