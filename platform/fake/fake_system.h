#pragma once
// A system that records the debugger output and message boxes, and can pin the
// executable path and the clock; everything else forwards to the real backend.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace sorn::platform::fake {

class FakeSystem final : public System {
public:
    std::string localAppDataFolder() override;
    std::string roamingAppDataFolder() override;
    std::string executablePath() override;
    std::string logFolderPrefix(const std::string& program) override {
        return System::real().logFolderPrefix(program);
    }
    RuntimeNotice runtimeNotice() override { return System::real().runtimeNotice(); }
    char separator() override { return System::real().separator(); }
    LocalTime localTime(std::time_t when) override;
    std::time_t now() override;
    void debugOutput(std::string_view message) override;
    void messageBox(std::string_view title, std::string_view text) override;
    std::string errorText(SysError code) override { return System::real().errorText(code); }
    std::string environment(const char* name) override;

    std::vector<std::string> debugMessages() const;
    std::vector<std::string> messageBoxes() const;  // "title: text"
    void clearRecords();

    std::optional<std::string> executable;  // pinned executable path
    std::optional<std::string> localFolder;
    std::optional<std::string> roamingFolder;
    std::optional<std::time_t> clock;  // pinned time
    std::optional<LocalTime> pinnedLocalTime;
    bool forwardDebugOutput = false;

private:
    mutable std::mutex lock_;
    std::vector<std::string> debug_;
    std::vector<std::string> boxes_;
};

}  // namespace sorn::platform::fake
