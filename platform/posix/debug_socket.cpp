#include "platform/posix/debug_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/runtime_dir.h"

namespace sorn::platform::posix {

bool debugViewerListening() {
    const std::string folder = runtimeDir();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/debug.sock";
    if (folder.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool listening =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}

DebugSocket::DebugSocket() {
    const std::string folder = runtimeDir();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_ = folder + "/debug.sock";
    if (folder.empty() || path_.size() >= sizeof(address.sun_path)) return;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int size = 8 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DebugSocket::~DebugSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

bool DebugSocket::receive(std::string& message, int timeoutMs) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) <= 0) return false;
    message.resize(70 * 1024);
    const ssize_t n = ::recv(fd_, message.data(), message.size(), 0);
    if (n < 0) return false;
    message.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace sorn::platform::posix
