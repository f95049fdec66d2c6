// Process and user facts from the shell and the kernel; diagnostics through the debugger
// output and the message box of the user interface.
#include "platform/system.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <string>

namespace sorn::platform {
namespace {

constexpr DWORD kModuleNameSize = 500;
constexpr DWORD kErrorTextSize = 501;
constexpr DWORD kFormatFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
static_assert(kFormatFlags == 0x1A00);

// The folder of `csidl`, created when missing; empty when the shell has none.
std::string shellFolder(int csidl) {
    char path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  path))) {
        return {};
    }
    return path;
}

class Win32System final : public System {
public:
    std::string localAppDataFolder() override { return shellFolder(CSIDL_LOCAL_APPDATA); }
    std::string roamingAppDataFolder() override { return shellFolder(CSIDL_APPDATA); }

    std::string executablePath() override {
        char path[kModuleNameSize] = {};
        const DWORD length = ::GetModuleFileNameA(nullptr, path, kModuleNameSize);
        return std::string(path, length < kModuleNameSize ? length : kModuleNameSize - 1);
    }

    char separator() override { return '\\'; }

    LocalTime localTime(std::time_t when) override {
        std::tm parts{};
        ::localtime_s(&parts, &when);
        return localTimeOf(parts);
    }

    std::time_t now() override { return std::time(nullptr); }

    void debugOutput(std::string_view message) override {
        ::OutputDebugStringA(std::string(message).c_str());
    }

    void messageBox(std::string_view title, std::string_view text) override {
        ::MessageBoxA(nullptr, std::string(text).c_str(), std::string(title).c_str(), MB_OK);
    }

    // The executable's message table first, then the system's; the closing CR LF removed.
    std::string errorText(SysError code) override {
        char text[kErrorTextSize] = {};
        const DWORD length =
            ::FormatMessageA(kFormatFlags, nullptr, code, 0, text, kErrorTextSize, nullptr);
        if (length > 2 && length < kErrorTextSize) {
            text[length - 1] = '\0';
            text[length - 2] = '\0';
        }
        text[kErrorTextSize - 1] = '\0';
        return text;
    }

    // The process environment itself, so that values set at run time are seen.
    std::string environment(const char* name) override {
        std::string value(256, '\0');
        for (;;) {
            const DWORD length =
                ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
            if (length == 0) return {};
            if (length < value.size()) {
                value.resize(length);
                return value;
            }
            value.resize(length);
        }
    }
};

}  // namespace

System& System::real() {
    static Win32System instance;
    return instance;
}

}  // namespace sorn::platform
