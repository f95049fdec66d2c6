/*
 * Collects the library's debug datagrams through a forked reader process. The constructor binds
 * the socket and opens the capture file before forking, so messages sent from then on wait in the
 * socket even if the reader has not yet run. The reader appends each datagram to the file behind
 * its length, and messages() parses that file. Control messages travel through the same socket, so
 * they arrive behind whatever was sent earlier; both the sync and the stop rely on this order.
 */
#include "support/debug_listener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace sorn::test {
namespace {

// Control messages of the test to its reader; nothing the library sends looks like them.
constexpr const char* kSync = "\x01sorn-test-sync ";
constexpr const char* kStop = "\x01sorn-test-stop";

// The path needs room for its terminator, which the copy of size + 1 bytes includes. A path
// exactly as long as sun_path is therefore rejected, not cut short.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The reader: system calls only, since it is forked from the test process.
[[noreturn]] void readUntilStopped(int socket, int capture) {
    // Static, so that the forked child needs neither the heap nor a large stack frame.
    static char buffer[70 * 1024];
    const size_t stopLength = std::strlen(kStop);
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        // A failed receive, such as one interrupted by a signal, is tried again.
        if (n < 0) continue;
        if (static_cast<size_t>(n) == stopLength && std::memcmp(buffer, kStop, stopLength) == 0) {
            ::_exit(0);
        }
        uint32_t length = static_cast<uint32_t>(n);
        // Length and text go out in one call as one record: "hello" takes 4 + 5 = 9 bytes.
        iovec parts[2] = {{&length, sizeof length}, {buffer, static_cast<size_t>(n)}};
        if (::writev(capture, parts, 2) < 0) ::_exit(1);
    }
}

}  // namespace

DebugListener::DebugListener(const std::string& runtimeRoot)
    : socketPath_(runtimeRoot + "/sorn/debug.sock"), capturePath_(runtimeRoot + "/debug-capture") {
    ::mkdir((runtimeRoot + "/sorn").c_str(), 0700);
    ::unlink(socketPath_.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath_);
    if (socket < 0 ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("bind " + socketPath_);
    }
    const int capture =
        ::open(capturePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (capture < 0) throw std::runtime_error("open " + capturePath_);
    const pid_t parent = ::getpid();
    reader_ = ::fork();
    if (reader_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the death signal was requested, no signal would ever come; the
        // changed parent id reveals that case.
        if (::getppid() != parent) ::_exit(0);
        readUntilStopped(socket, capture);
    }
    ::close(socket);
    ::close(capture);
    if (reader_ < 0) throw std::runtime_error("fork");
}

DebugListener::~DebugListener() {
    if (reader_ <= 0) return;
    // The reader takes the stop after the messages queued before it, and the wait then reaps the
    // child.
    send(kStop);
    int status = 0;
    ::waitpid(reader_, &status, 0);
}

void DebugListener::send(const std::string& message) const {
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(socketPath_);
    ::sendto(socket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&address),
             sizeof address);
    ::close(socket);
}

std::vector<std::string> DebugListener::messages() {
    // A sync message behind everything sent so far: once the reader has written it, it
    // has written all that came before.
    const std::string sync = kSync + std::to_string(++syncs_);
    send(sync);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // The file is parsed from its start on each pass, so a later call returns the earlier
        // messages again.
        const std::string capture = readFile(capturePath_);
        std::vector<std::string> received;
        bool synced = false;
        for (size_t at = 0; at + sizeof(uint32_t) <= capture.size();) {
            uint32_t length = 0;
            std::memcpy(&length, capture.data() + at, sizeof length);
            at += sizeof length;
            // A record still being written is left for the next pass.
            if (at + length > capture.size()) break;
            std::string message = capture.substr(at, length);
            at += length;
            if (message == sync) synced = true;
            if (message.rfind(kSync, 0) != 0) received.push_back(std::move(message));
        }
        // After 30 seconds without the sync, the messages found so far are returned.
        if (synced || std::chrono::steady_clock::now() > deadline) return received;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace sorn::test
