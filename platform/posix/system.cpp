/*
 * Answers System's questions from POSIX calls, /proc and environment variables, handing the
 * runtime notice and debug output to the posix helpers. The class keeps no state of its own. A
 * folder, executable path or variable that cannot be had comes back as an empty string, for which
 * logFolderPrefix has a fallback.
 */
#include "platform/system.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/debug_socket.h"
#include "platform/posix/runtime_dir.h"
#include "platform/posix/xdg_folder.h"

namespace sorn::platform {
namespace {

class PosixSystem final : public System {
public:
    std::string localAppDataFolder() override {
        return posix::xdgFolder("XDG_DATA_HOME", "/.local/share");
    }
    std::string roamingAppDataFolder() override {
        return posix::xdgFolder("XDG_CONFIG_HOME", "/.config");
    }

    std::string executablePath() override {
        std::string path(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0) return {};
        // readlink writes no terminating zero; its count is the length, so the unused rest of the
        // 4096 bytes is cut here.
        path.resize(static_cast<size_t>(n));
        return path;
    }

    // $XDG_STATE_HOME/sorn/<executable name> (default ~/.local/state): an installed
    // program's own folder is not writable by its users.
    std::string logFolderPrefix(const std::string& executable) override {
        const std::string state = posix::xdgFolder("XDG_STATE_HOME", "/.local/state");
        if (state.empty()) return executable;
        // With state /home/u/.local/state, /opt/tool/bin/run gives /home/u/.local/state/sorn/run;
        // a name without a slash is used whole.
        const size_t slash = executable.rfind('/');
        return state + "/sorn/" +
               (slash == std::string::npos ? executable : executable.substr(slash + 1));
    }

    RuntimeNotice runtimeNotice() override { return posix::runtimeNotice(); }

    char separator() override { return '/'; }

    LocalTime localTime(std::time_t when) override {
        std::tm parts{};
        ::localtime_r(&when, &parts);
        return localTimeOf(parts);
    }

    std::time_t now() override { return std::time(nullptr); }

    void debugOutput(std::string_view message) override { posix::sendDebugOutput(message); }

    void messageBox(std::string_view title, std::string_view text) override {
        std::string line;
        // The 3 extra bytes are the colon, the space and the line end.
        line.reserve(title.size() + text.size() + 3);
        line.append(title).append(": ").append(text).append("\n");
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

    std::string errorText(SysError code) override {
        char buffer[512];
        // The GNU form: the text may lie outside buffer, so only the returned pointer is read.
        const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
        return text ? text : "";
    }

    std::string environment(const char* name) override {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
};

}  // namespace

System& System::real() {
    static PosixSystem instance;
    return instance;
}

}  // namespace sorn::platform
