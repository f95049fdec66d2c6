#include "support/debug_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace sorn::test {
namespace {

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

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
    std::string buffer(70 * 1024, '\0');
    while (!stop_) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) continue;
        std::lock_guard<std::mutex> hold(lock_);
        received_.emplace_back(buffer.data(), static_cast<size_t>(n));
        lastArrival_ = nowMs();
    }
}

std::vector<std::string> DebugListener::messages() {
    // The senders have finished; wait until nothing has arrived for a moment.
    while (nowMs() - lastArrival_ < 100) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

}  // namespace sorn::test
