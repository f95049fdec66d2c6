// Process and user facts from the shell and the kernel, paths asked for in UTF-16 and given
// in the ANSI code page only where it names them exactly; diagnostics through the debugger
// output and the message box of the user interface.
#include "platform/system.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <shlobj.h>

#include <optional>
#include <string>

namespace sorn::platform {
namespace {

constexpr DWORD kModuleNameSize = 500;
constexpr DWORD kErrorTextSize = 501;
constexpr DWORD kFormatFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
static_assert(kFormatFlags == 0x1A00);

// `wide` in the ANSI code page when each of its characters is there as itself (never a
// best-fit look-alike, which could name another user's folder, nor a default character).
std::optional<std::string> exactAnsi(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const UINT codePage = ::GetACP();
    // The UTF-8 code page holds every character and takes neither flag nor default.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* defaulted = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, defaulted);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string text(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), length, nullptr,
                          defaulted);
    if (usedDefault) return std::nullopt;
    // Read back, it must name the same file.
    std::wstring back(wide.size(), L'\0');
    const int backLength = ::MultiByteToWideChar(codePage, 0, text.data(), length, back.data(),
                                                 static_cast<int>(back.size()));
    if (backLength != size || back != wide) return std::nullopt;
    return text;
}

// A path of the system's in the ANSI code page the exported texts use: as it is when the code
// page holds it, else its short form (which the file system spells in plain ASCII); empty
// when neither names it, so that nothing is written to a look-alike path.
std::string ansiPath(const std::wstring& wide) {
    if (std::optional<std::string> exact = exactAnsi(wide)) return *exact;
    const DWORD needed = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (needed == 0) return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = ::GetShortPathNameW(wide.c_str(), shortPath.data(), needed);
    if (length == 0 || length >= needed) return {};
    shortPath.resize(length);
    return exactAnsi(shortPath).value_or(std::string());
}

// The folder of `csidl`, created when missing; empty when the shell has none.
std::string shellFolder(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  path))) {
        return {};
    }
    return ansiPath(path);
}

class Win32System final : public System {
public:
    std::string localAppDataFolder() override { return shellFolder(CSIDL_LOCAL_APPDATA); }
    std::string roamingAppDataFolder() override { return shellFolder(CSIDL_APPDATA); }

    std::string executablePath() override {
        wchar_t path[kModuleNameSize] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, kModuleNameSize);
        const std::string ansi =
            ansiPath(std::wstring(path, length < kModuleNameSize ? length : kModuleNameSize - 1));
        return ansi.substr(0, kModuleNameSize - 1);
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
