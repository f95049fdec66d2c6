#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace sorn::test {
namespace {

using namespace std::chrono_literals;

// The most bytes handed to the socket in one piece by the streaming routes, so a large body never
// has to be held in memory whole.
constexpr size_t kStreamBlock = 64 * 1024;

std::string patternBytes(size_t count) {
    return LoopbackServer::patternBytes(count);
}
char patternByte(size_t i) {
    return LoopbackServer::patternByte(i);
}

// Decodes form text: "a%20b+c" gives "a b c", while "%2B" gives a real plus sign. A percent sign
// without two hex digits after it is kept as it stands, so "100%" stays "100%".
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Together with the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// A post's body is its form: its name=value pairs count as parameters, as a query's do.
void addFormParams(httplib::Request& request) {
    std::string_view body = request.body;
    while (!body.empty()) {
        // With no '&' left, find gives npos and min turns it into the length, so the last pair
        // needs no case of its own. For "a=1&b=2" the first end is 3 and four characters go; then
        // end is 3 again and min(4, 3) empties the view.
        const size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        const size_t equals = pair.find('=');
        // A piece without '=' is dropped. The split is at the first '=', so "a=b=c" gives the
        // value "b=c".
        if (equals != std::string_view::npos)
            request.params.emplace(percentDecoded(pair.substr(0, equals)),
                                   percentDecoded(pair.substr(equals + 1)));
        body.remove_prefix(std::min(end + 1, body.size()));
    }
}

// The fallback stands only for an absent parameter; one that is present but empty or not a number
// makes stoull throw.
size_t sizeParam(const httplib::Request& request, const char* name, size_t fallback) {
    if (!request.has_param(name)) return fallback;
    return static_cast<size_t>(std::stoull(request.get_param_value(name)));
}

// Accepts connections on its own port and answers each as its request line's path asks,
// with raw bytes (see the header), one thread a connection.
class ResettingServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname tells
    // which. The flag is kept by reference and must outlive this object.
    explicit ResettingServer(std::atomic<bool>& stopping) : stopping_(stopping) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("resetting server: no socket");
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and the port is known, since serve() uses fd_
        // at once.
        thread_ = std::thread([this] { serve(); });
    }
    // The flag must be set before this runs, or the first join waits forever. The accepting thread
    // is joined first because it alone adds to clients_; after that the list can be walked without
    // a lock.
    ~ResettingServer() {
        thread_.join();
        for (std::thread& client : clients_) client.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{fd_, POLLIN, 0};
            // The 20 ms limit brings the loop back to look at the flag even when nobody connects;
            // a blocking accept would not.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            clients_.emplace_back([this, client] { answer(client); });
        }
    }

    // One send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL makes a
    // connection closed by the client a plain false here instead of a SIGPIPE.
    bool sendAll(int client, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t done = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (done <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(done));
        }
        return true;
    }

    void answer(int client) {
        std::string request;
        char block[4096];
        // Reads up to the blank line that ends the headers, or to 64 KiB if none comes. A body is
        // not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t got = ::recv(client, block, sizeof block, 0);
            if (got <= 0) break;
            request.append(block, static_cast<size_t>(got));
        }
        // For "GET /trickle?x=1 HTTP/1.1" start is 4 and the next space or '?' is at 12, which
        // leaves "/trickle". With no space at all, npos + 1 wraps to 0 and the text is taken from
        // its beginning.
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find_first_of(" ?", start) - start);
        bool reset = true;
        if (path == "/status-reset" || path == "/status-close") {
            // Only the status line goes out, without the blank line that would end the headers;
            // the two paths differ in how the connection then ends.
            sendAll(client, "HTTP/1.1 200 OK\r\n");
            reset = path == "/status-reset";
        } else if (path == "/big-header") {
            // This response is complete, only with a header value of 200 KiB, so it ends with an
            // ordinary close.
            sendAll(client, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 * 1024, 'h') +
                                "\r\nContent-Length: 4\r\n\r\nbody");
            reset = false;
        } else if (path == "/trickle") {
            // One byte, then silence until the client gives up: a stall after one byte,
            // whatever the time the client takes to see it.
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                std::string(1, LoopbackServer::patternByte(0)));
            while (!stopping_) {
                pollfd watch{client, POLLIN, 0};
                char byte = 0;
                // MSG_PEEK looks without taking the byte: 0 means that the client closed, a
                // negative result that the connection failed. The 10 ms wait lets the loop see the
                // flag as well.
                if (::poll(&watch, 1, 10) > 0 && ::recv(client, &byte, 1, MSG_PEEK) <= 0) break;
            }
        } else if (path == "/endless") {
            // With neither a length nor chunks, only the close marks the end of the body. Each
            // block starts again at pattern byte 0, so the content repeats every 65536 bytes.
            sendAll(client, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const std::string chunk = LoopbackServer::patternBytes(kStreamBlock);
            while (!stopping_ && sendAll(client, chunk)) {
            }
            reset = false;
        } else {
            // Any other path gets 1000 of the 100000 bytes promised and then a reset in the middle
            // of the body.
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                LoopbackServer::patternBytes(1000));
        }
        // A reset can discard bytes that the client has not read yet, so the pause gives them time
        // to arrive and be taken.
        std::this_thread::sleep_for(20ms);
        if (reset) {
            // Lingering switched on with a time of zero makes close send a reset instead of the
            // normal end of the stream.
            linger hard{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(client);
    }

    std::atomic<bool>& stopping_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> clients_;
};

// The server itself, in the server process.
struct ServerProcess {
    // Declared before `server`, which refers to the object held here; members are initialised in
    // this order.
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    // Watched by the stalling and slow routes and by the resetting server's threads, each of which
    // gives up once it is true.
    std::atomic<bool> stopping{false};
    int port = 0;
    std::thread thread;
    std::unique_ptr<ResettingServer> resetting;
    // Guards `requests` and `files`, which handlers on different pool threads reach at the same
    // time.
    mutable std::mutex lock;
    std::vector<LoopbackServer::Request> requests;
    std::map<std::string, std::string> files;
    std::string streamBlock;  // kStreamBlock + 26 pattern bytes
    std::atomic<int> cookieNumber{0};

    void record(const httplib::Request& in) {
        LoopbackServer::Request out;
        out.method = in.method;
        out.path = in.path;
        out.target = in.target;
        for (const auto& [name, value] : in.params) out.params.emplace(name, value);
        for (const auto& [name, value] : in.headers) {
            // Names are stored in lower case so that Request::header can find them with a plain
            // lookup, however the client wrote them.
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            out.headers.emplace(lower, value);
        }
        out.body = in.body;
        out.remotePort = in.remote_port;
        // Taken only once the copy is ready, so handlers running side by side wait just for the
        // append.
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(std::move(out));
    }

    // Waits until the server stops (at most a minute).
    void stall() {
        for (int i = 0; i < 6000 && !stopping; ++i) std::this_thread::sleep_for(10ms);
    }

    void routes();
    void controlRoutes();

    // An empty certificate path chooses plain HTTP; otherwise both paths must name PEM files.
    ServerProcess(const std::string& certificate, const std::string& key)
        : owned(certificate.empty()
                    ? std::make_unique<httplib::Server>()
                    : std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())),
          server(*owned) {
        // A high limit keeps the server from closing a kept connection after a few requests, which
        // a client reusing it would notice.
        server.set_keep_alive_max_count(100000);
        server.set_tcp_nodelay(true);  // no wait for an acknowledgement between header and body
        // Kept connections hold a worker each: room for many clients at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        streamBlock = LoopbackServer::patternBytes(kStreamBlock + 26);
        // Handlers are tried in the order they were added, and routes() ends with a pattern that
        // takes everything, so the control routes must come first.
        controlRoutes();
        routes();
        // Binding is apart from listening so that the port is known, and a failure can be thrown,
        // before the thread starts.
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("loopback server: no port");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
        resetting = std::make_unique<ResettingServer>(stopping);
    }
    // The flag comes first: a stalled handler would otherwise hold its worker, and the join with
    // it, for up to a minute. The resetting server's destructor also joins threads that end only
    // when the flag is set.
    ~ServerProcess() {
        stopping = true;
        server.stop();
        thread.join();
        resetting.reset();
    }
};

void ServerProcess::routes() {
    using httplib::Request;
    using httplib::Response;
    // POST bodies are read by the route itself, so that no form-size limit applies.
    const auto both = [this](const std::string& pattern, httplib::Server::Handler handler) {
        // The request is recorded before its handler runs, so it is listed even when the answer
        // stalls or breaks off.
        server.Get(pattern, [this, handler](const Request& request, Response& response) {
            record(request);
            handler(request, response);
        });
        server.Post(pattern, [this, handler](const Request& request, Response& response,
                                             const httplib::ContentReader& reader) {
            // The incoming request is const and its body has not been read yet, so a copy is
            // filled and then used for recording and answering alike.
            Request withBody = request;
            reader([&withBody](const char* data, size_t length) {
                withBody.body.append(data, length);
                return true;
            });
            // Must come before record() and the handler, so that both see a form's parameters just
            // as they see those of a query.
            addFormParams(withBody);
            record(withBody);
            handler(withBody, response);
        });
    };

    both(R"(/status/(\d+))", [](const Request& request, Response& response) {
        const int status = std::stoi(request.matches[1]);
        response.status = status;
        // Informational, 204 and 304 answers have no body by the HTTP rules; another status from
        // 200 up gets a short text, such as "status 404".
        if (status >= 200 && status != 204 && status != 304)
            response.set_content("status " + std::to_string(status), "text/plain");
    });
    both("/body", [](const Request& request, Response& response) {
        response.set_content(patternBytes(sizeParam(request, "size", 0)), "text/plain");
    });
    both(R"(/file/(.+))", [this](const Request& request, Response& response) {
        // Held until the content has been handed over, because `found` points into a map that a
        // control request can change.
        std::lock_guard<std::mutex> hold(lock);
        const auto found = files.find(request.matches[1]);
        if (found == files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "application/octet-stream");
    });
    both("/redirect", [](const Request& request, Response& response) {
        response.status = static_cast<int>(sizeParam(request, "code", 302));
        response.set_header("Location", request.get_param_value("to"));
    });
    // /chain/2 redirects to /chain/1 and that to /chain/0, which answers 200: the number is the
    // count of redirects a client must follow.
    both(R"(/chain/(\d+))", [](const Request& request, Response& response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0) {
            response.set_content("end of chain", "text/plain");
            return;
        }
        response.status = 302;
        response.set_header("Location", "/chain/" + std::to_string(left - 1));
    });
    // Redirects to itself without end, so only the client's own limit stops it.
    both("/loop", [](const Request&, Response& response) {
        response.status = 302;
        response.set_header("Location", "/loop");
    });
    both("/chunked", [](const Request& request, Response& response) {
        const size_t count = sizeParam(request, "count", 1);
        const size_t size = sizeParam(request, "size", 1);
        // The provider is called again with the bytes sent so far as its offset. With count 3 and
        // size 10 the offsets 0, 10 and 20 give chunks, and 30 gives index 3 and ends the body.
        // The size must be at least 1, as the offset is divided by it.
        response.set_chunked_content_provider(
            "text/plain", [count, size](size_t offset, httplib::DataSink& sink) {
                const size_t index = offset / size;
                if (index >= count) {
                    sink.done();
                    return true;
                }
                std::string chunk(size, '\0');
                for (size_t i = 0; i < size; ++i) chunk[i] = patternByte(offset + i);
                sink.write(chunk.data(), chunk.size());
                return true;
            });
    });
    both("/zero", [](const Request& request, Response& response) {
        std::string body = patternBytes(sizeParam(request, "size", 7));
        const size_t at = sizeParam(request, "at", 3);
        // A position past the end leaves the body as it was; by default the fourth of seven bytes
        // becomes the zero.
        if (at < body.size()) body[at] = '\0';
        response.set_content(body, "application/octet-stream");
    });
    both("/short", [](const Request&, Response& response) {
        response.set_content_provider(100, "text/plain",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          // The first call sends 10 of the 100 bytes promised; the
                                          // second arrives with offset 10 and fails, so the client
                                          // sees a body cut short.
                                          if (offset > 0) return false;  // closes the connection
                                          const std::string start = patternBytes(10);
                                          sink.write(start.data(), start.size());
                                          return true;
                                      });
    });
    both("/stall", [this](const Request&, Response& response) {
        response.set_content_provider(1000, "text/plain",
                                      [this](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Five of 1000 bytes go out at once, and the next call
                                          // then holds the connection open in silence.
                                          if (offset > 0) {
                                              stall();
                                              return false;
                                          }
                                          sink.write("stall", 5);
                                          return true;
                                      });
    });
    // Nothing is sent before the handler returns, so the client waits without even a status line.
    both("/stall-headers", [this](const Request&, Response& response) {
        stall();
        response.set_content("late", "text/plain");
    });
    both("/big", [this](const Request& request, Response& response) {
        const size_t total = sizeParam(request, "bytes", 0);
        response.set_content_provider(
            total, "application/octet-stream",
            [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                // The block holds 26 spare bytes, so a full piece can start at any offset % 26. At
                // offset 65536 the start is 16 and the piece ends at 65552, within the 65562 held.
                // This carries the pattern on without a seam, given that it repeats every 26
                // bytes.
                const size_t length = std::min(kStreamBlock, total - offset);
                return sink.write(streamBlock.data() + offset % 26, length);
            });
    });
    both("/burst", [this](const Request& request, Response& response) {
        const size_t total = sizeParam(request, "bytes", 0);
        // The length promises 1000 bytes more than are ever sent: the client gets `bytes` at full
        // speed and then silence with the body unfinished.
        response.set_content_provider(
            total + 1000, "application/octet-stream",
            [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset >= total) {
                    stall();
                    return false;
                }
                const size_t length = std::min(kStreamBlock, total - offset);
                return sink.write(streamBlock.data() + offset % 26, length);
            });
    });
    both("/slow", [this](const Request& request, Response& response) {
        const size_t total = sizeParam(request, "bytes", 0);
        response.set_content_provider(
            total, "application/octet-stream",
            [this, total](size_t offset, size_t, httplib::DataSink& sink) {
                if (stopping) return false;
                // At most 1000 bytes follow each 10 ms pause, so 50000 bytes take at least half a
                // second.
                std::this_thread::sleep_for(10ms);
                const size_t length = std::min<size_t>(1000, total - offset);
                return sink.write(streamBlock.data() + offset % 26, length);
            });
    });
    both("/cookie/set", [](const Request& request, Response& response) {
        // Each "c" parameter becomes a Set-Cookie line of its own; the headers are a multimap, so
        // equal names do not replace one another.
        for (size_t i = 0; i < request.get_param_value_count("c"); ++i)
            response.headers.emplace("Set-Cookie", request.get_param_value("c", i));
        response.set_content("cookies set", "text/plain");
    });
    both("/cookie/echo", [](const Request& request, Response& response) {
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    both("/set-cookie-each", [this](const Request&, Response& response) {
        // The atomic step gives every request its own number, even for requests answered at once;
        // the first one gets "s1=1; Path=/".
        const int number = ++cookieNumber;
        response.headers.emplace(
            "Set-Cookie", "s" + std::to_string(number) + "=" + std::to_string(number) + "; Path=/");
        response.set_content("one more", "text/plain");
    });
    both("/echo", [](const Request& request, Response& response) {
        response.set_content(request.body, "text/plain");
    });
    // Must stay last, as it matches any path. Going through `both` means that requests for unknown
    // paths are recorded too.
    both(".*", [](const Request&, Response& response) { response.status = 404; });
}

// Length-prefixed texts: the record list travels from the server process as "N:bytes".
void put(std::string& out, std::string_view text) {
    // The length comes first, so the text may itself hold colons or zero bytes: "a:b" becomes
    // "3:a:b".
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Reads one text and moves the view past it: from "3:a:b2:xy" it returns "a:b" and leaves "2:xy".
// Calls must follow the order in which put() wrote.
std::string take(std::string_view& in) {
    const size_t colon = in.find(':');
    if (colon == std::string_view::npos) throw std::runtime_error("loopback server: bad record");
    const size_t length = std::stoul(std::string(in.substr(0, colon)));
    std::string text(in.substr(colon + 1, length));
    in.remove_prefix(colon + 1 + length);
    return text;
}

// Each list is preceded by its count. The order of the fields here is the format, so a change must
// be made in deserialized() as well. The caller holds the lock on the list.
std::string serialized(const std::vector<LoopbackServer::Request>& requests) {
    std::string out;
    put(out, std::to_string(requests.size()));
    for (const auto& request : requests) {
        put(out, request.method);
        put(out, request.path);
        put(out, request.target);
        put(out, request.body);
        put(out, std::to_string(request.remotePort));
        put(out, std::to_string(request.params.size()));
        for (const auto& [name, value] : request.params) {
            put(out, name);
            put(out, value);
        }
        put(out, std::to_string(request.headers.size()));
        for (const auto& [name, value] : request.headers) {
            put(out, name);
            put(out, value);
        }
    }
    return out;
}

std::vector<LoopbackServer::Request> deserialized(std::string_view in) {
    std::vector<LoopbackServer::Request> requests(std::stoul(take(in)));
    for (auto& request : requests) {
        request.method = take(in);
        request.path = take(in);
        request.target = take(in);
        request.body = take(in);
        request.remotePort = std::stoi(take(in));
        for (size_t n = std::stoul(take(in)); n > 0; --n) {
            // The name is taken in a statement of its own because the order in which function
            // arguments are evaluated is not fixed; two take() calls in one emplace could swap
            // name and value.
            std::string name = take(in);
            request.params.emplace(std::move(name), take(in));
        }
        for (size_t n = std::stoul(take(in)); n > 0; --n) {
            std::string name = take(in);
            request.headers.emplace(std::move(name), take(in));
        }
    }
    return requests;
}

// What the test process asks of the server process; never recorded.
void ServerProcess::controlRoutes() {
    using httplib::Request;
    using httplib::Response;
    server.Get("/_control/requests", [this](const Request&, Response& response) {
        // Held while the list is turned into text, so the answer is one consistent state of it.
        std::lock_guard<std::mutex> hold(lock);
        response.set_content(serialized(requests), "application/octet-stream");
    });
    // POST routes with a content reader are matched before the others.
    server.Post("/_control/clear",
                [this](const Request&, Response& response, const httplib::ContentReader&) {
                    std::lock_guard<std::mutex> hold(lock);
                    requests.clear();
                    response.set_content("ok", "text/plain");
                });
    server.Post(R"(/_control/file/(.+))", [this](const Request& request, Response& response,
                                                 const httplib::ContentReader& reader) {
        std::string content;
        reader([&content](const char* data, size_t length) {
            content.append(data, length);
            return true;
        });
        // Locked only after the whole body has been read, so a slow upload does not hold up other
        // handlers. A second upload under the same name replaces the first.
        std::lock_guard<std::mutex> hold(lock);
        files[request.matches[1]] = std::move(content);
        response.set_content("ok", "text/plain");
    });
}

// The server process: serves until the test process closes the lifeline (or ends).
[[noreturn]] void serveUntilReleased(int report, int lifeline, const std::string& certificate,
                                     const std::string& key) {
    // Without this, a write to a connection that the client has closed could end the whole server
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Still zero when the setup throws; the handler below then reports these zeros, which the
    // parent takes as a failed start.
    int ports[2] = {0, 0};
    try {
        auto process = std::make_unique<ServerProcess>(certificate, key);
        ports[0] = process->port;
        ports[1] = process->resetting->port();
        (void)!::write(report, ports, sizeof ports);
        ::close(report);
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(lifeline, &byte, 1);
            // A result of 0 means that no write end of the lifeline is open any more, which also
            // happens when the test process dies. A read broken off by a signal is tried again.
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        // Ends at once: a graceful stop would wait out every kept connection of the clients.
        std::_Exit(0);
    } catch (...) {
        (void)!::write(report, ports, sizeof ports);
    }
    std::_Exit(0);
}

// Each call uses a new connection and does not keep it, so no server worker stays tied to it. The
// certificate check is off because the server's certificate is self-signed. Anything but a 200
// throws, so callers can use the result directly.
httplib::Result control(const std::string& base, const std::string& path,
                        const std::string& body = {}) {
    httplib::Client client(base);
    client.enable_server_certificate_verification(false);
    client.set_keep_alive(false);
    httplib::Result result = path == "/_control/requests"
                                 ? client.Get(path.c_str())
                                 : client.Post(path.c_str(), body, "application/octet-stream");
    if (!result || result->status != 200)
        throw std::runtime_error("loopback server: no answer to " + path);
    return result;
}

}  // namespace

// The name must be given in lower case, as record() stores it. A missing header and an empty one
// both give an empty string.
std::string LoopbackServer::Request::header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

// A key and a self-signed certificate for 127.0.0.1, as PEM files.
void makeCertificate(const std::string& certificate, const std::string& key) {
    EVP_PKEY* pair = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!pair || !cert) throw std::runtime_error("loopback server: no key");
    // Versions count from zero here, so 2 means X.509 version 3, the one that allows the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago, which allows for a small clock difference, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, pair);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Clients compare an address in a URL with the alternative names of type IP, so the common
    // name alone would not do. CA:TRUE lets a client take this certificate as its own trust root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // X509_add_ext stores a copy, so the extension is still ours to free.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signed after every field and extension is in place, since the signature covers them all.
    X509_sign(cert, pair, EVP_sha256());
    BIO* out = BIO_new_file(certificate.c_str(), "w");
    PEM_write_bio_X509(out, cert);
    BIO_free(out);
    out = BIO_new_file(key.c_str(), "w");
    // Written without a cipher, so that the server can load the key with no passphrase.
    PEM_write_bio_PrivateKey(out, pair, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(out);
    X509_free(cert);
    EVP_PKEY_free(pair);
}

std::string privateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/sorn-tls-XXXXXX";
    // mkdtemp replaces the X characters in the string itself and creates the folder for this user
    // only, so `pattern` is the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("loopback server: no folder");
    return pattern;
}

}  // namespace

LoopbackServer::LoopbackServer(Tls tls) {
    std::string key;
    if (tls == Tls::On) {
        folder_ = privateFolder();
        certificate_ = folder_ + "/certificate.pem";
        key = folder_ + "/key.pem";
        // Made before the fork, so the files are complete when the child loads them and this
        // process knows their paths too.
        makeCertificate(certificate_, key);
        scheme_ = "https";
    }
    int report[2];
    int lifeline[2];
    // Close-on-exec matters most for the lifeline: a program started by the test that inherited
    // its write end would keep the child from seeing it close.
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(lifeline, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server: no pipe");
    // Leaves nothing in the output buffers for the child to inherit.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("loopback server: no process");
    if (child == 0) {
        ::close(report[0]);
        ::close(lifeline[1]);
        serveUntilReleased(report[1], lifeline[0], certificate_, key);
    }
    ::close(report[1]);
    ::close(lifeline[0]);
    pid_ = child;
    lifeline_ = lifeline[1];
    int ports[2] = {0, 0};
    // Waits until the child has reported. This process has closed its own write end, so a child
    // that dies early ends the read instead of leaving it waiting.
    const bool reported = ::read(report[0], ports, sizeof ports) == sizeof ports;
    ::close(report[0]);
    // A constructor that throws gets no destructor call, so the lifeline is closed and the child
    // waited for here.
    if (!reported || ports[0] <= 0) {
        ::close(lifeline_);
        ::waitpid(child, nullptr, 0);
        throw std::runtime_error("loopback server: did not start");
    }
    port_ = ports[0];
    resetPort_ = ports[1];
}

// The lifeline must be closed before the wait, because the child runs until it sees that end. The
// files go before the folder, as rmdir removes only an empty one.
LoopbackServer::~LoopbackServer() {
    ::close(lifeline_);
    ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    if (!folder_.empty()) {
        ::unlink(certificate_.c_str());
        ::unlink((folder_ + "/key.pem").c_str());
        ::rmdir(folder_.c_str());
    }
}

int LoopbackServer::port() const {
    return port_;
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

// Plain http even when the main server uses TLS, since the resetting server writes raw bytes to
// its socket.
std::string LoopbackServer::faultUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(resetPort_) + path;
}

// The content is then served at /file/ plus the name. The name goes into the URL unescaped, so it
// must be fit for a path.
void LoopbackServer::setFile(const std::string& name, std::string content) {
    control(url(""), "/_control/file/" + name, content);
}

// Fetches the whole list afresh on each call; the result is a copy that later requests do not
// change.
std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    return deserialized(control(url(""), "/_control/requests")->body);
}

void LoopbackServer::clearRequests() {
    control(url(""), "/_control/clear");
}

std::string LoopbackServer::patternBytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = patternByte(i);
    return bytes;
}

}  // namespace sorn::test
