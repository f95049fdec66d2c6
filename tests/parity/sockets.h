#pragma once
// The few socket calls of the test servers, on both systems: blocking TCP on 127.0.0.1.
#include <cstdint>
#include <string_view>

namespace sorn::test::sockets {

using Socket = intptr_t;
inline constexpr Socket kNone = -1;

// Starts and ends the system's socket service for this user of it (counted).
void start();
void stop();

// A listener on 127.0.0.1 at a port the system picks; kNone when none can be made.
Socket listenOn(int backlog, int& port);
Socket accept(Socket listener);
// Starts a connection to `port` without waiting for it.
Socket connectWithoutWaiting(int port);
// Bytes received (0 at the end, below 0 on failure).
int receive(Socket socket, char* data, int length);
bool sendAll(Socket socket, std::string_view bytes);
void close(Socket socket);
void sleepMs(unsigned ms);

}  // namespace sorn::test::sockets
