#include "support/debug_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace sorn::test {

DebugListener::DebugListener(const std::string& runtimeRoot) {
    const std::string folder = runtimeRoot + "/sorn";
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/debug.sock";
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int size = 16 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("bind");
    }
    reader_ = std::thread([this] { drain(); });
}

DebugListener::~DebugListener() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void DebugListener::drain() {
    while (!stop_) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        std::lock_guard<std::mutex> hold(lock_);
        receiveQueued();
    }
}

// Takes every datagram waiting in the socket, in order; the caller holds lock_.
void DebugListener::receiveQueued() {
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (n < 0) return;
        received_.emplace_back(buffer_.data(), static_cast<size_t>(n));
    }
}

std::vector<std::string> DebugListener::messages() {
    // The senders have finished: what they sent is read or still queued.
    std::lock_guard<std::mutex> hold(lock_);
    receiveQueued();
    return received_;
}

}  // namespace sorn::test
