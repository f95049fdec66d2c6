#pragma once
// An HTTP server on 127.0.0.1 that the tests tell, by the path they ask for, how to
// answer or misbehave. It records every request it receives. It runs in a process of its
// own, started when it is made and ended when it is destroyed (or its maker ends), so the
// test process keeps no server threads and can fork freely.
//
//   /status/N            status N, body "status N" (none for 1xx, 204, 304)
//   /body?size=N         N bytes of patternBytes()
//   /file/NAME           the content given to setFile(NAME, ...)
//   /redirect?to=URL     302 (or ?code=N) with Location URL
//   /chain/N             redirects N times before answering "end of chain"
//   /loop                redirects to itself
//   /chunked?count=N&size=M   N chunks of M pattern bytes, chunked encoding
//   /zero?at=K&size=N    N pattern bytes with a 0 byte at K
//   /short               Content-Length 100, 10 bytes sent, then the connection closed
//   /stall               headers and 5 bytes, then silence until the server stops
//   /stall-headers       silence before any header, until the server stops
//   /big?bytes=N         N pattern bytes, streamed with a Content-Length
//   /slow?bytes=N        N pattern bytes with a Content-Length, 1000 every 10 ms
//   /burst?bytes=N       a Content-Length of N + 1000, N pattern bytes at once, then
//                        silence until the server stops
//   /cookie/set?c=VALUE  one Set-Cookie header per c (the header value as given)
//   /cookie/echo         body: the request's Cookie header
//   /echo                body: the request's body
//   /set-cookie-each    a new session cookie per answer (a running number)
// faultUrl(PATH), a server of raw answers for what an HTTP library cannot be made to send:
//   /reset               200 with Content-Length 100000, 1000 bytes, then a connection reset
//   /status-reset        a status line, then a connection reset
//   /status-close        a status line, then the connection closed
//   /big-header          a 200 whose header block holds a 200 KB header
//   /trickle             a Content-Length of 100000, one byte, then silence until the client
//                        leaves
//   /endless             a 200 without a length, then bytes until the client goes
// With Tls::On the server speaks https, with a certificate made for 127.0.0.1 when the
// server is made; certificateFile() is the authority a client must trust.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace sorn::test {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;    // without the query
        std::string target;  // path and query as sent
        std::map<std::string, std::string> params;
        std::multimap<std::string, std::string> headers;  // names in lower case
        std::string body;
        int remotePort = 0;  // tells the connections apart

        std::string header(const std::string& lowerName) const;
    };

    enum class Tls { Off, On };
    explicit LoopbackServer(Tls tls = Tls::Off);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT" (https with Tls::On) followed by `pathAndQuery`.
    std::string url(const std::string& pathAndQuery) const;
    std::string resetUrl() const { return faultUrl("/reset"); }
    std::string faultUrl(const std::string& path) const;
    const std::string& certificateFile() const { return certificate_; }

    void setFile(const std::string& name, std::string content);

    std::vector<Request> requests() const;
    void clearRequests();

    // Byte i of every generated body.
    static char patternByte(size_t i) { return static_cast<char>('a' + i % 26); }
    static std::string patternBytes(size_t count);

private:
    int port_ = 0;
    int resetPort_ = 0;
    std::string scheme_ = "http";
    std::string folder_;  // the certificate and its key
    std::string certificate_;
    long pid_ = -1;
    int lifeline_ = -1;  // the server process ends when this is closed
};

}  // namespace sorn::test
