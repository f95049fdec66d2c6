#pragma once
// One transfer's view of the answers it gets, the options every transfer shares, and the
// failure of a transfer in words.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/cookie_file.h"
#include "platform/posix/url_parts.h"
#include "platform/stall_window.h"

namespace sorn::platform::posix {

// What one transfer saw of the answers: the status line, whether the header block of the
// final answer was complete, the cookies removed, the body bytes, and why it stopped.
struct Exchange {
    CURL* handle = nullptr;
    UrlParts hop;
    std::string statusLine;
    bool headersDone = false;
    std::vector<Cookie> removed;

    uint64_t received = 0;
    uint64_t maxBytes = 0;
    bool tooLarge = false;
    bool stopped = false;
    bool stalled = false;  // given up by the stall rule
    StallWindow window{60000, 1024};
    bool writeFailed = false;
    int writeError = 0;           // the system's code when the download's file failed
    bool cookiesSet = false;      // a Set-Cookie header arrived: the cookie engine holds some
    std::string* body = nullptr;  // the post's answer
    int fd = -1;                  // the download's file
    const std::function<bool(uint64_t, uint64_t)>* progress = nullptr;

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    static size_t header(char* data, size_t size, size_t count, void* user) noexcept;

    // Takes `length` more body bytes; false stops the transfer.
    bool admit(size_t length);

    static size_t toString(char* data, size_t size, size_t count, void* user) noexcept;
    static size_t toFile(char* data, size_t size, size_t count, void* user) noexcept;
    static int progressed(void* user, curl_off_t total, curl_off_t now, curl_off_t,
                          curl_off_t sent) noexcept;

    // Runs the transfer (one hop) to its end under the stall rule.
    CURLcode perform();
};

// The options of every transfer: the share, http and https only, no signals, the connect
// limit and the stall rule of `timeoutMs` and `lowSpeed`, close-on-exec sockets, the
// header and progress callbacks.
void setCommonOptions(CURL* handle, Exchange& exchange, long timeoutMs, long lowSpeed,
                      const std::string& authorities, char* errors);

// The cause of a download whose file could not be made, written or put in place.
std::string fileNotWritten(int error);

// Why a transfer failed, in words: the status line of a refused answer, or libcurl's
// text of the failure with its detail.
std::string causeOf(CURLcode code, const Exchange& exchange, const char* errors, bool refused);

// libcurl reports its own limits (a header block or a request too large) as lack of
// memory; only a failure that left no reason and no memory to spare is one.
bool reallyOutOfMemory(CURLcode code, const char* errors);

}  // namespace sorn::platform::posix
