#pragma once
// The internet services of the system: an HTTP POST that follows no redirect, and the
// URL download into a file. Both block until the transfer ends, and both give up when
// they cannot connect, or when the transfer stalls (below `lowSpeed` bytes per second)
// for `timeoutMs`. They send the cookie store's cookies for the address and keep the
// cookies the server sets.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/seam.h"

namespace sorn::platform {

struct HttpPost {
    std::string host;  // server name or address literal, without port
    uint16_t port = 80;
    bool secure = false;  // TLS with the server's certificate and name checked
    std::string path;     // object path; empty asks for "/"
    std::string body;     // sent as given, no encoding
    std::string header;   // one request header line without its line end
    std::string accept;   // the one accepted media type
    std::string referrer;
    std::string userAgent;
    long timeoutMs = 60000;
    long lowSpeed = 1024;
    uint64_t maxBytes = 0;  // a longer answer fails the post; 0: no limit
    std::string
        authorities;  // PEM file of the trusted certificate authorities; empty: the system's
};

// The step of a post that failed, named after the system's steps.
enum class PostStep {
    Done,     // the server answered with a status
    Open,     // no internet session could be opened
    Connect,  // the server address is not usable
    Request,  // the request could not be made
    Send,     // the request could not be sent or no answer arrived
    Status,   // the answer had no status
};

struct HttpPostResult {
    PostStep failed = PostStep::Done;
    uint32_t status = 0;
    // The answer's bytes as they arrived; read only for a status below 300, and the bytes
    // up to a read failure when the answer breaks off.
    std::string body;
    std::string cause;  // why the transfer failed or broke off, in words; empty if it did not
};

enum class DownloadOutcome {
    Done,
    MalformedUrl,  // the URL cannot be parsed or its scheme is not http or https
    OutOfMemory,
    Failed,  // anything else: no connection, an HTTP status of 300 or more, a
             // stalled transfer, a redirect that is refused, a file not written
};

struct DownloadRequest {
    std::string url;
    std::string path;
    long timeoutMs = 60000;
    long lowSpeed = 1024;
    uint64_t maxBytes = 0;    // a longer body fails the download; 0: no limit
    std::string authorities;  // as for a post
    // true: `path` is an existing, empty file of the caller's (a fresh temporary) that
    // receives the bytes itself; false: a new file beside `path` replaces it only on
    // success, and a `path` that exists and is not a regular file fails the download.
    bool intoPath = false;
    // With `intoPath`: that file as the caller holds it open for writing, at its start, so
    // that it is not opened again; it stays the caller's. It may hold bytes of an earlier
    // call (a kept temporary): a finished download cuts it at the body's end. -1: it is
    // opened by `path`.
    std::intptr_t intoHandle = -1;
    // Told the body's bytes so far and the announced size (0: unknown); false stops.
    std::function<bool(uint64_t received, uint64_t total)> progress;
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Done;
    uint32_t status = 0;  // the final HTTP status when the server answered with one
    std::string cause;    // why it failed, in words (empty on success)
};

class Http {
public:
    virtual ~Http() = default;

    virtual HttpPostResult post(const HttpPost& request) = 0;

    // Downloads the URL into the file, following at most 10 redirects and only to http
    // and https. Unless `intoPath`, the bytes go to a new file beside the path that
    // replaces it only when the whole transfer succeeded; on failure the path is untouched
    // and no file is left.
    virtual DownloadResult download(const DownloadRequest& request) = 0;

    static Http& real();
};

inline Http& http() {
    return Seam<Http>::get();
}

}  // namespace sorn::platform
