#pragma once
// Process and user facts and the diagnostic outputs of the host system.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

struct LocalTime {
    int year;     // full year, e.g. 2008
    int month;    // 1..12
    int day;      // 1..31
    int hour;     // 0..23
    int minute;   // 0..59
    int second;   // 0..60
    int weekday;  // 0 = Sunday
};

// The local time of a broken-down standard time.
inline LocalTime localTimeOf(const std::tm& parts) {
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     parts.tm_wday};
}

// Why the backend keeps its locks and debugger output somewhere else than its first choice
// (POSIX: $XDG_RUNTIME_DIR/sorn). The words are the caller's.
enum class RuntimeFallback { None, Unset, Missing, NotAFolder, NotPrivate };
struct RuntimeNotice {
    RuntimeFallback why = RuntimeFallback::None;
    std::string refused;  // the folder not used; empty when the variable is not set
    std::string used;     // the folder in use instead; empty when none could be had
    // When none could be had: the fallback folder that could not be made and the error.
    // The locks are then taken on the files they guard (POSIX).
    std::string unusable;
    SysError unusableError = kOk;
};

class System {
public:
    virtual ~System() = default;

    // The per-user local and roaming application-data folders, without a trailing
    // separator; empty when not available.
    virtual std::string localAppDataFolder() = 0;
    virtual std::string roamingAppDataFolder() = 0;
    // Full path of the host process's executable.
    virtual std::string executablePath() = 0;
    // The path that "sornlogs" follows to name the log folder of `executable`: the executable
    // itself (Windows: the folder beside it), or a per-user state folder where an installed
    // program's own folder is not writable (POSIX).
    virtual std::string logFolderPrefix(const std::string& executable) { return executable; }
    // Why the runtime folder is not the first choice, once decided; None when it is.
    virtual RuntimeNotice runtimeNotice() { return {}; }
    // The folder separator of the system's paths.
    virtual char separator() = 0;

    virtual LocalTime localTime(std::time_t when) = 0;
    virtual std::time_t now() = 0;

    // One message to the system debugger output, as given (no line end added).
    virtual void debugOutput(std::string_view message) = 0;
    // The message box of the log files: shown with one OK button, no owner.
    virtual void messageBox(std::string_view title, std::string_view text) = 0;
    // The system's text for an error code, without a trailing line end; empty if none.
    virtual std::string errorText(SysError code) = 0;
    // Environment variable, empty when absent.
    virtual std::string environment(const char* name) = 0;

    static System& real();
};

inline System& system() {
    return Seam<System>::get();
}

}  // namespace sorn::platform
