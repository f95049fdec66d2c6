#pragma once
// A small HTTP server on 127.0.0.1 inside a test program of either build, for the internet
// services of the library to talk to. It answers by the path asked for and records every
// request:
//
//   /file/NAME          the content given to setFile(NAME, ...), 200; 404 when unknown
//   /status/N           status N with the body "status N"
//   /echo               200 with the request's body
//   /cookie/set?c=A=B   200 with the header "Set-Cookie: A=B; path=/"
//   /cookie/echo        200 with the request's Cookie header as the body
//   /stall?ms=N         200 announcing 100 bytes, 5 sent, then silence for N ms (default
//                       4000, cut short when the server ends) and the end
//   /trickle?bytes=N&chunk=C&ms=M   200 with N bytes 't', C at a time, one piece every M ms
//   /big?bytes=N        200 with N bytes 'b', as fast as they go
// (a post to /trickle or /big gives its parameters as its form)
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorn::test {

class WebServer {
public:
    struct Request {
        std::string method;
        std::string target;                          // path and query as sent
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    WebServer();
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // "http://127.0.0.1:PORT" followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery) const;
    void setFile(const std::string& name, std::string content);
    std::vector<Request> requests() const;
    // True while a /stall or /trickle answer is still holding its connection open.
    bool stalling() const { return stalling_; }

private:
    void serve();
    void answer(intptr_t client);

    intptr_t listener_;
    int port_ = 0;
    std::atomic<bool> stalling_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::map<std::string, std::string> files_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 whose connections never complete: its listener's queue is full and
// it never accepts, so the system drops every further handshake.
class DeadListener {
public:
    DeadListener();
    ~DeadListener();
    DeadListener(const DeadListener&) = delete;
    DeadListener& operator=(const DeadListener&) = delete;

    std::string url(const std::string& pathAndQuery) const;

private:
    intptr_t listener_;
    std::vector<intptr_t> fillers_;
    int port_ = 0;
};

}  // namespace sorn::test
