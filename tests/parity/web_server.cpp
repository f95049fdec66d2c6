/*
 * Answers HTTP requests from one background thread, one connection at a time, and also provides a
 * port where connections hang. serve() accepts clients and hands each to answer(), which parses
 * the request, records it and picks the answer by path. lock_ guards the files and recorded
 * requests shared with the test's thread, while two atomic flags report a slow answer and cut it
 * short.
 */
#include "parity/web_server.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "parity/sockets.h"

namespace sorn::test {
namespace {

constexpr unsigned kStallMs = 4000;
// stopping_ is checked once per step, so the destructor waits about 20 ms for a stalled answer
// instead of the whole stall.
constexpr unsigned kStallStepMs = 20;

std::string reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

// The separator is part of the search, so "ms" is not found inside "items=". In "/big?bytes=5&x=1"
// the name "bytes" gives start 4 and from 4 + 5 + 2 = 11, and the value ends at the & at 12. A
// missing name gives an empty string, and nothing is percent-decoded.
std::string queryValue(const std::string& target, const std::string& name) {
    size_t start = target.find("?" + name + "=");
    if (start == std::string::npos) start = target.find("&" + name + "=");
    if (start == std::string::npos) return {};
    const size_t from = start + name.size() + 2;
    return target.substr(from, target.find('&', from) - from);
}

bool sendAll(sockets::Socket socket, const std::string& bytes) {
    return sockets::sendAll(socket, bytes);
}

}  // namespace

WebServer::WebServer() {
    sockets::start();
    listener_ = sockets::listenOn(16, port_);
    // A constructor that throws gets no destructor call, so the start above is undone here.
    if (listener_ == sockets::kNone) {
        sockets::stop();
        throw std::runtime_error("the test server cannot listen");
    }
    // Started last, because serve() uses the listener and the other members from its first moment.
    thread_ = std::thread([this] { serve(); });
}

WebServer::~WebServer() {
    stopping_ = true;           // ends a stalled answer
    sockets::close(listener_);  // ends the accept loop
    // The thread uses the sockets and the members until serve() returns, so the join comes before
    // the socket service is stopped.
    thread_.join();
    sockets::stop();
}

std::string WebServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

void WebServer::setFile(const std::string& name, std::string content) {
    std::lock_guard<std::mutex> hold(lock_);
    files_[name] = std::move(content);
}

std::vector<WebServer::Request> WebServer::requests() const {
    // The server's thread may be appending, so the copy is made while the lock is held.
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void WebServer::serve() {
    for (;;) {
        const sockets::Socket client = sockets::accept(listener_);
        if (client == sockets::kNone) return;
        // Answered on the accepting thread: a /stall or /trickle keeps later connections waiting
        // in the queue until it is done.
        answer(client);
        sockets::close(client);
    }
}

// One request per connection: read the head and the body its length announces, answer, close.
void WebServer::answer(sockets::Socket client) {
    std::string received;
    char chunk[4096];
    size_t headEnd = std::string::npos;
    // The head can arrive in several pieces, so the search is repeated after each. A client that
    // leaves before the blank line is neither answered nor recorded.
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        const int got = sockets::receive(client, chunk, sizeof chunk);
        if (got <= 0) return;
        received.append(chunk, static_cast<size_t>(got));
    }
    Request request;
    const std::string head = received.substr(0, headEnd);
    const size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    request.method = first.substr(0, first.find(' '));
    // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" they are at 3
    // and 10, so 6 characters are taken from 4.
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // at stands on the line break before a header, hence the + 2 below. It becomes npos after the
    // last header and ends the loop.
    for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
        const size_t next = head.find("\r\n", at + 2);
        const std::string line =
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        at = next;
    }
    const size_t length =
        request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // Part of the body may have come in along with the head; it starts after the 4 bytes of the
    // blank line.
    request.body = received.substr(headEnd + 4);
    while (request.body.size() < length) {
        const int got = sockets::receive(client, chunk, sizeof chunk);
        if (got <= 0) break;
        request.body.append(chunk, static_cast<size_t>(got));
    }

    int status = 200;
    bool stall = false;
    unsigned stallMs = kStallMs;
    std::string extra;
    std::string body;
    const std::string path = request.target.substr(0, request.target.find('?'));
    {
        // Released before anything is sent, so a slow answer does not block setFile() or
        // requests().
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
        if (path.rfind("/file/", 0) == 0) {
            const auto found = files_.find(path.substr(6));
            status = found == files_.end() ? 404 : 200;
            body = found == files_.end() ? "no such file" : found->second;
        } else if (path.rfind("/status/", 0) == 0) {
            status = std::stoi(path.substr(8));
            body = "status " + std::to_string(status);
        } else if (path == "/echo") {
            body = request.body;
        } else if (path == "/cookie/set") {
            extra = "Set-Cookie: " + queryValue(request.target, "c") + "; path=/\r\n";
            body = "set";
        } else if (path == "/stall") {
            stall = true;
            const std::string ms = queryValue(request.target, "ms");
            if (!ms.empty()) stallMs = static_cast<unsigned>(std::stoul(ms));
        } else if (path == "/cookie/echo") {
            body = request.headers.count("cookie") ? request.headers["cookie"] : "";
        } else {
            // /trickle and /big come through here too, but they return below with heads of their
            // own before this status is used.
            status = 404;
        }
    }
    // The parameters of /trickle and /big: the query, or a post's form.
    const std::string parameters =
        request.target.find('?') != std::string::npos ? request.target : "?" + request.body;
    if (path == "/trickle") {
        // ?bytes=N&chunk=C&ms=M: N body bytes, C at a time, one piece every M ms.
        const size_t bytes = std::stoul(queryValue(parameters, "bytes"));
        const size_t piece = std::stoul(queryValue(parameters, "chunk"));
        const unsigned every = static_cast<unsigned>(std::stoul(queryValue(parameters, "ms")));
        sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) +
                            "\r\nConnection: close\r\n\r\n");
        stalling_ = true;
        // The last piece is cut to fit: 10 bytes in chunks of 4 go out as 4, 4 and 2.
        for (size_t sent = 0; sent < bytes && !stopping_; sent += piece) {
            if (!sendAll(client, std::string(std::min(piece, bytes - sent), 't'))) break;
            sockets::sleepMs(every);
        }
        stalling_ = false;
        return;
    }
    if (path == "/big") {
        const size_t bytes = std::stoul(queryValue(parameters, "bytes"));
        sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) +
                            "\r\nConnection: close\r\n\r\n");
        const std::string block(64 * 1024, 'b');
        for (size_t sent = 0; sent < bytes && !stopping_; sent += block.size()) {
            if (!sendAll(client, block.substr(0, std::min(block.size(), bytes - sent)))) break;
        }
        return;
    }
    if (stall) {
        sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nstall");
        stalling_ = true;
        for (unsigned waited = 0; waited < stallMs && !stopping_; waited += kStallStepMs)
            sockets::sleepMs(kStallStepMs);
        stalling_ = false;
        return;
    }
    // extra is empty or a header line with its own line break, so the break after it ends the head
    // in both cases.
    sendAll(client, "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n" + extra + "\r\n" + body);
}

DeadListener::DeadListener() {
    sockets::start();
    listener_ = sockets::listenOn(0, port_);
    if (listener_ == sockets::kNone) {
        sockets::stop();
        throw std::runtime_error("the dead listener cannot listen");
    }
    // Connections that fill the queue; the handshakes after them get no answer.
    for (int i = 0; i < 3; ++i) fillers_.push_back(sockets::connectWithoutWaiting(port_));
    sockets::sleepMs(200);  // the handshakes of the fillers settle into the full queue
}

DeadListener::~DeadListener() {
    // The fillers stay open until now because they are what keeps the queue full.
    for (const sockets::Socket filler : fillers_) sockets::close(filler);
    sockets::close(listener_);
    sockets::stop();
}

std::string DeadListener::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

}  // namespace sorn::test
