/*
 * Gives the test servers the same loopback TCP over Winsock, whose calls work only between
 * WSAStartup and the matching WSACleanup. SOCKET is unsigned, so handles are cast to the signed
 * Socket on the way out and back again on the way in. listenOn and accept turn INVALID_SOCKET into
 * kNone, the one failure value their callers test for.
 */
#include <winsock2.h>
// The system headers below build on the definitions of winsock2.h.
#include <windows.h>

#include "parity/sockets.h"

namespace sorn::test::sockets {

void start() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
}

void stop() {
    ::WSACleanup();
}

Socket listenOn(int backlog, int& port) {
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener != INVALID_SOCKET) ::closesocket(listener);
        return kNone;
    }
    port = ntohs(address.sin_port);
    return static_cast<Socket>(listener);
}

Socket accept(Socket listener) {
    const SOCKET client = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return client == INVALID_SOCKET ? kNone : static_cast<Socket>(client);
}

Socket connectWithoutWaiting(int port) {
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Set before connect, so that connect returns at once while the handshake is still under way.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return static_cast<Socket>(socket);
}

int receive(Socket socket, char* data, int length) {
    return ::recv(static_cast<SOCKET>(socket), data, length, 0);
}

bool sendAll(Socket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take fewer bytes than offered, so the view shrinks by what went out: 10 bytes
        // with 4 taken leave 6 for the next turn.
        const int done =
            ::send(static_cast<SOCKET>(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (done <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(done));
    }
    return true;
}

void close(Socket socket) {
    // closesocket by itself ends an accept that another thread is blocked in.
    if (socket != kNone) ::closesocket(static_cast<SOCKET>(socket));
}

void sleepMs(unsigned ms) {
    ::Sleep(ms);
}

}  // namespace sorn::test::sockets
