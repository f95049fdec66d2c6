#pragma once
// The receiving end of the debugger output: binds <runtime>/debug.sock.
#include <string>

namespace sorn::platform::posix {

// True when a viewer holds <runtime>/debug.sock now: a datagram socket connects to it.
bool debugViewerListening();

class DebugSocket {
public:
    // Binds the socket, replacing a stale one; check ok() afterwards.
    DebugSocket();
    ~DebugSocket();
    DebugSocket(const DebugSocket&) = delete;
    DebugSocket& operator=(const DebugSocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Waits up to `timeoutMs` for one message; false when none arrived.
    bool receive(std::string& message, int timeoutMs);

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace sorn::platform::posix
