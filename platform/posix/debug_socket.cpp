/*
 * Carries debug messages to a viewer over a Unix datagram socket, with both ends finding each
 * other through the same path in the runtime folder. Sending goes through one process-wide sender
 * that connects on demand and remembers the device and inode of the socket file it reached. Before
 * each message it compares them with the file now at the path, so a viewer that binds anew is
 * noticed. The receiving end records the same identity after binding, and uses it to tell whether
 * the file at the path is still its own.
 */
#include "platform/posix/debug_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/runtime_dir.h"

namespace sorn::platform::posix {
namespace {

constexpr size_t kDatagramLimit = 64 * 1024;
constexpr int kFullQueueGraceMs = 200;

// <runtime>/debug.sock; empty without a runtime folder.
std::string socketPath() {
    const std::string folder = runtimeDir();
    return folder.empty() ? std::string() : folder + "/debug.sock";
}

// The path must leave room for its terminating null, which is copied too: with a 108-byte
// sun_path, 107 characters fit and 108 are refused.
bool addressOf(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The kept sending socket and what it is connected to.
class Sender {
public:
    void send(std::string_view message) {
        const std::string path = socketPath();
        if (path.empty()) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (fd_ >= 0 && (path != path_ || !sameListener())) disconnect();
        // One attempt again after a refused send: the listener may have been replaced.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect(path)) return;
            switch (sendAll(message)) {
                case Sent::Done:
                // A dropped message keeps the connection, since the listener is only slow.
                case Sent::Dropped:
                    return;
                case Sent::Gone:
                    disconnect();
                    break;
            }
        }
    }

private:
    enum class Sent { Done, Dropped, Gone };

    // Whether the socket file is still the one connected to (a new listener binds anew).
    bool sameListener() const {
        struct stat info {};
        return ::lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_ &&
               info.st_dev == device_;
    }

    // Connects to the socket at `path` when it is a socket of the user's own: the socket
    // file is opened first and connected to through that descriptor, so the socket the
    // check saw is the one connected to, even if another is put at the path meanwhile.
    bool connect(const std::string& path) {
        // With O_PATH a symbolic link at the end is opened as itself, so the socket type check
        // below turns it down.
        const int file = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) return false;  // nobody listens
        struct stat info {};
        const bool own =
            ::fstat(file, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
        sockaddr_un address;
        const bool named = own && addressOf("/proc/self/fd/" + std::to_string(file), address);
        const int fd = named ? ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1;
        const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                                    sizeof address) == 0;
        ::close(file);
        if (!connected) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        // Taken from the opened file rather than from a second look at the path, so sameListener()
        // compares against what was really connected to.
        inode_ = info.st_ino;
        device_ = info.st_dev;
        fd_ = fd;
        path_ = path;
        stalled_ = false;
        return true;
    }

    void disconnect() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        path_.clear();
    }

    // Cuts the message into parts: 150000 bytes go as 65536, 65536 and 18928. The loop runs at
    // least once, so an empty message still sends one empty datagram. After Gone, send() starts
    // again from the first byte.
    Sent sendAll(std::string_view message) {
        size_t offset = 0;
        do {
            const size_t part = std::min(kDatagramLimit, message.size() - offset);
            const Sent sent = sendOne(message.substr(offset, part));
            if (sent != Sent::Done) return sent;
            offset += part;
        } while (offset < message.size());
        return Sent::Done;
    }

    // A full queue gets one grace wait; while the listener stays stalled, none.
    Sent sendOne(std::string_view part) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::send(fd_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
                stalled_ = false;
                return Sent::Done;
            }
            // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE that
            // could end the process.
            if (errno != EAGAIN && errno != EWOULDBLOCK) return Sent::Gone;
            if (stalled_ || attempt == 1) break;
            pollfd writable{fd_, POLLOUT, 0};
            if (::poll(&writable, 1, kFullQueueGraceMs) <= 0) break;
        }
        stalled_ = true;
        return Sent::Dropped;
    }

    // Guards the fields below and is held through the grace wait, so parts of two messages never
    // interleave.
    std::mutex lock_;
    int fd_ = -1;
    std::string path_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    bool stalled_ = false;
};

}  // namespace

void sendDebugOutput(std::string_view message) {
    static Sender sender;
    sender.send(message);
}

// Probes with a socket of its own and sends nothing; a file left by a dead viewer refuses the
// connection.
bool debugViewerListening() {
    sockaddr_un address;
    if (!addressOf(socketPath(), address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool listening =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}

DebugSocket::DebugSocket() {
    path_ = socketPath();
    sockaddr_un address;
    // The old name has to go before the bind, which fails on an existing file.
    if (!addressOf(path_, address)) return;
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    int size = 8 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Asked of the path, because fstat on the descriptor would describe the socket and not its
    // file.
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0) device_ = info.st_dev, inode_ = info.st_ino;
}

DebugSocket::~DebugSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
        // fd_ keeps its number after the close, which stillBound() needs to answer true.
        if (stillBound()) ::unlink(path_.c_str());
    }
}

bool DebugSocket::stillBound() const {
    struct stat info {};
    return fd_ >= 0 && ::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
           info.st_ino == inode_;
}

bool DebugSocket::receive(std::string& message, int timeoutMs) {
    // poll ignores a negative descriptor, so an unbound socket just waits out the timeout.
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) <= 0) return false;
    // Larger than the sender's 64 KiB limit, so its datagrams arrive uncut.
    message.resize(70 * 1024);
    const ssize_t n = ::recv(fd_, message.data(), message.size(), 0);
    if (n < 0) return false;
    message.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace sorn::platform::posix
