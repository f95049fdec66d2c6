#pragma once
// Temporary files that forward to the real ones unless the fault plan fails
// "GetTempPath" (no folder) or "GetTempFileName" (no file, also for create); `pinnedFolder`
// replaces the folder.
#include <optional>
#include <string>

#include "platform/temp_files.h"

namespace sorn::platform::fake {

class FakeTempFiles final : public TempFiles {
public:
    std::string folder() override;
    SysError createUnique(const std::string& folder, std::string& path) override;
    std::unique_ptr<TempFile> create(const std::string& folder, SysError& error) override;

    std::optional<std::string> pinnedFolder;
};

}  // namespace sorn::platform::fake
