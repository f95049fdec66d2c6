#pragma once
// The debugger output on POSIX: datagrams to <runtime>/debug.sock. The sending end keeps
// one socket; the receiving end binds the socket file.
#include <string>
#include <string_view>

namespace sorn::platform::posix {

// Sends one message (as datagrams of at most 64 KiB, in order) to the listener of the
// user's debug socket, from one socket kept for the process and connected again when the
// listener changes. Dropped when nobody listens, and never sent to a listener of another
// user. A listener whose queue stays full costs one short wait; the messages after that
// are dropped at once until it reads again. Thread-safe.
void sendDebugOutput(std::string_view message);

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
    // True while the socket file is still the one this socket bound: a viewer that takes
    // the socket over puts its own in its place, which this one then never removes.
    bool stillBound() const;
    // Waits up to `timeoutMs` for one message; false when none arrived.
    bool receive(std::string& message, int timeoutMs);

private:
    int fd_ = -1;
    std::string path_;
    unsigned long long device_ = 0;  // the bound socket file
    unsigned long long inode_ = 0;
};

}  // namespace sorn::platform::posix
