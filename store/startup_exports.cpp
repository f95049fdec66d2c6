// The start-up mode: kept under "startmode" in the settings section and mirrored into
// the per-user Run value, which the blanking mode empties and every other mode points
// at the host program. Only the store is read back.
#include <memory>
#include <string>
#include <string_view>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "platform/registry.h"
#include "sorn/startup.h"
#include "store/registry_access.h"
#include "store/store_ini.h"

namespace {

using sorn::ExportFrame;
using sorn::shown;

constexpr std::string_view kSetAppStartupSetting = "::SetAppStartupSetting(LPCSTR startMode) - ";
constexpr std::string_view kGetAppStartupSetting =
    "GetAppStartupSetting(LPSTR buf, int len, LPCSTR defaultValue) ";
constexpr const char* kStartModeKey = "startmode";
constexpr const char* kRunValueName = "HL6";
constexpr std::string_view kBlankingMode = "DR";

// The settings section, joined once at load.
const std::string kSettingsSection = sorn::sections::withSuffix(sorn::sections::kSettings);

// "DR" in any letter case.
bool isBlankingMode(std::string_view mode) {
    if (mode.size() != kBlankingMode.size()) return false;
    for (size_t i = 0; i < mode.size(); ++i) {
        const char c = mode[i] >= 'a' && mode[i] <= 'z' ? static_cast<char>(mode[i] - 32) : mode[i];
        if (c != kBlankingMode[i]) return false;
    }
    return true;
}

}  // namespace

SORN_API(void) SetAppStartupSetting(const char* startMode) {
    sorn::guarded([&] {
        const ExportFrame frame(sorn::trace_class::kIniDllInterface, kSetAppStartupSetting,
                                ExportFrame::Words::BeforeSignature);
        frame.enter(" startMode == ", shown(startMode));
        const sorn::StoreIni ini;
        ini.WriteString(kSettingsSection.c_str(), kStartModeKey, startMode);

        auto access = std::make_unique<sorn::CRegistryAccess>();
        const std::string runKey(sorn::platform::kRunKeyPath);
        if (!access->SelectKey(runKey)) {
            frame.line(" - could not set key to ", runKey);
        } else if (isBlankingMode(shown(startMode))) {
            if (!access->SetStringValue(kRunValueName, "")) {
                frame.line(" - could not write blank string.");
            }
        } else if (!access->SetStringValue(kRunValueName,
                                           std::string(sorn::platform::kHostProgramPath))) {
            frame.line(" - could not write program path.");
        }
        access.reset();
        frame.exit();
    });
}

SORN_API(void) GetAppStartupSetting(char* buf, int32_t len, const char* defaultValue) {
    sorn::guarded([&] {
        const ExportFrame frame(sorn::trace_class::kIniDllInterface, kGetAppStartupSetting,
                                ExportFrame::Words::BeforeSignature);
        frame.enter();
        const sorn::StoreIni ini;
        sorn::copyTerminatedOrEmpty(
            buf, len, ini.ReadString(kSettingsSection.c_str(), kStartModeKey, defaultValue));
        frame.exit(" - return value is: ", sorn::bufferText(buf, len));
    });
}
