#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/runtime_dir.h"

namespace sorn::platform {
namespace {

constexpr size_t kDatagramLimit = 64 * 1024;
constexpr int kFullQueueGraceMs = 200;

// Sends one datagram on a connected socket. A listener whose queue is full gets a short
// grace to catch up (poll waits for room in its queue), so a long message reaches it whole.
bool sendDatagram(int fd, std::string_view part) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::send(fd, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, kFullQueueGraceMs) <= 0) return false;
    }
    return false;
}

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
        path.resize(static_cast<size_t>(n));
        return path;
    }

    // $XDG_STATE_HOME/sorn/<executable name> (default ~/.local/state): an installed
    // program's own folder is not writable by its users.
    std::string logFolderPrefix(const std::string& executable) override {
        const std::string state = posix::xdgFolder("XDG_STATE_HOME", "/.local/state");
        if (state.empty()) return executable;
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

    // Datagrams of at most 64 KiB to <runtime>/debug.sock; dropped when nobody listens.
    void debugOutput(std::string_view message) override {
        const std::string folder = posix::runtimeDir();
        if (folder.empty()) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/debug.sock";
        if (path.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // Nobody listening: the connect fails at once and the message is dropped.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return;
        }
        size_t offset = 0;
        do {
            const size_t part = std::min(kDatagramLimit, message.size() - offset);
            if (!sendDatagram(fd, message.substr(offset, part))) break;
            offset += part;
        } while (offset < message.size());
        ::close(fd);
    }

    void messageBox(std::string_view title, std::string_view text) override {
        std::string line;
        line.reserve(title.size() + text.size() + 3);
        line.append(title).append(": ").append(text).append("\n");
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

    std::string errorText(SysError code) override {
        char buffer[512];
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
