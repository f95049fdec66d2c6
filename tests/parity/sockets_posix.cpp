/*
 * Gives the test servers blocking loopback TCP over the POSIX calls, with descriptors carried in
 * Socket. A server makes a listener, accepts clients, moves bytes with receive and sendAll, and
 * has a blocked accept ended from another thread by closing the listener. Descriptors are
 * close-on-exec, so a program the test starts cannot keep a port or connection open.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "parity/sockets.h"

namespace sorn::test::sockets {

void start() {}
void stop() {}

Socket listenOn(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address still has port 0, so bind picks a free port and getsockname writes it back into
    // the same struct for the caller.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener, backlog) ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size)) {
        if (listener >= 0) ::close(listener);
        return kNone;
    }
    port = ntohs(address.sin_port);
    return listener;
}

Socket accept(Socket listener) {
    const int client = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return client < 0 ? kNone : client;
}

Socket connectWithoutWaiting(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return socket;
}

int receive(Socket socket, char* data, int length) {
    for (;;) {
        const ssize_t got = ::recv(static_cast<int>(socket), data, static_cast<size_t>(length), 0);
        if (got >= 0 || errno != EINTR) return static_cast<int>(got);
    }
}

bool sendAll(Socket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error; without it SIGPIPE would
        // end the whole test program.
        const ssize_t done =
            ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(done));
    }
    return true;
}

void close(Socket socket) {
    if (socket != kNone) {
        ::shutdown(static_cast<int>(socket), SHUT_RDWR);  // ends an accept waiting on it
        ::close(static_cast<int>(socket));
    }
}

void sleepMs(unsigned ms) {
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // An interrupted sleep leaves the remaining time in wait, so the next turn sleeps only the
    // rest.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace sorn::test::sockets
