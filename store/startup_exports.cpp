// The start-up mode: kept under "startmode" in the settings section and mirrored into
// the per-user Run value, which the blanking mode empties and every other mode points
// at the host program. Only the store is read back.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "platform/profile_file.h"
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
constexpr std::string_view kModeNotStored =
    " - mode not set: the store did not take it; the start-up list is left as it is.";
constexpr std::string_view kModeRestored =
    " - mode not set: the start-up list could not be changed; the stored mode is put back.";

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

// The stored mode; none when the key is absent (no stored value holds a line break).
std::optional<std::string> storedMode(const sorn::CIni& ini) {
    constexpr std::string_view kAbsent = "\n";
    std::string mode = ini.ReadString(kSettingsSection.c_str(), kStartModeKey, kAbsent.data());
    if (mode == kAbsent) return std::nullopt;
    return mode;
}

// Puts the stored mode back as it was before this call, removing a key that was absent.
void restoreMode(const sorn::CIni& ini, const std::optional<std::string>& previous) {
    if (previous) {
        ini.WriteString(kSettingsSection.c_str(), kStartModeKey, previous->c_str());
    } else {
        sorn::platform::profileFile().writeString(kSettingsSection.c_str(), kStartModeKey, nullptr,
                                                  sorn::theApp().m_iniPath.c_str());
    }
}

// Points the Run value at the host program, or blanks it for the blanking mode; false, after
// the failure's trace line, when the value was not written.
bool mirrorIntoRunValue(const ExportFrame& frame, std::string_view mode) {
    auto access = std::make_unique<sorn::CRegistryAccess>();
    const std::string runKey(sorn::platform::kRunKeyPath);
    if (!access->SelectKey(runKey)) {
        frame.line(" - could not set key to ", runKey);
        return false;
    }
    if (isBlankingMode(mode)) {
        if (access->SetStringValue(kRunValueName, "")) return true;
        frame.line(" - could not write blank string.");
        return false;
    }
    if (access->SetStringValue(kRunValueName, std::string(sorn::platform::kHostProgramPath)))
        return true;
    frame.line(" - could not write program path.");
    return false;
}

}  // namespace

// The store and the Run value change together or not at all: a mode the store refuses or
// cannot keep (a line break in it, say) leaves the Run value alone, and a Run value that cannot be
// written puts the stored mode back.
SORN_API(void) SetAppStartupSetting(const char* startMode) {
    sorn::guarded([&] {
        const ExportFrame frame(sorn::trace_class::kIniDllInterface, kSetAppStartupSetting,
                                ExportFrame::Words::BeforeSignature);
        frame.enter(" startMode == ", shown(startMode));
        const sorn::StoreIni ini;
        const std::string_view mode = shown(startMode);
        const std::optional<std::string> previous = storedMode(ini);
        if (!ini.WriteString(kSettingsSection.c_str(), kStartModeKey, startMode)) {
            frame.line(kModeNotStored);
        } else if (!mirrorIntoRunValue(frame, mode)) {
            restoreMode(ini, previous);
            frame.line(kModeRestored);
        }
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
