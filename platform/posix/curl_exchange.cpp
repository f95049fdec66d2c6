/*
 * Supplies the callbacks libcurl runs during a transfer, the options that register the shared
 * ones, and the wording of a failure. header() follows the status and cookies, toString() or
 * toFile() takes the body, and progressed() watches for stalls and asks the host whether to go on.
 * A callback can only abort with a general libcurl error, so the reason is left as a flag in the
 * Exchange, where causeOf() looks first. setCommonOptions() must come before perform(), because it
 * sets the stall window that perform() starts.
 */
#include "platform/posix/curl_exchange.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "platform/posix/ascii_text.h"
#include "platform/posix/curl_cookies.h"
#include "platform/posix/curl_share.h"
#include "platform/posix/durable.h"
#include "platform/transfer_causes.h"

namespace sorn::platform::posix {
namespace {

constexpr const char* kProtocols = "http,https";
constexpr long kReceiveBuffer = 256 * 1024;

// Every socket of a transfer is made close-on-exec at once, so that no kept connection
// reaches a program the host starts.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) noexcept {
    // Passing the flag to socket() itself leaves no moment in which another thread could start a
    // program that inherits the descriptor.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The same for a socket libcurl came by otherwise.
int socketOptions(void*, curl_socket_t socket, curlsocktype) noexcept {
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

}  // namespace

// libcurl calls this once for each header line; returning anything but the full length aborts the
// transfer. No exception may pass through libcurl's C code, so a failed allocation becomes such an
// abort.
size_t Exchange::header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* exchange = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    try {
        if (startsWithNoCase(line, "http/")) {
            exchange->statusLine = std::string(trimmed(line));
            exchange->headersDone = false;
        } else if (trimmed(line).empty()) {
            // The blank line after an interim 1xx answer does not count as the end, since the
            // final answer's headers are still to come.
            if (exchange->status() >= 200) exchange->headersDone = true;
        } else if (startsWithNoCase(line, "set-cookie:")) {
            exchange->cookiesSet = true;
            // 11 is the length of "set-cookie:". The hop must be the one being requested, as it
            // supplies a missing domain or path.
            if (std::optional<Cookie> cookie = removedBy(trimmed(line.substr(11)), exchange->hop))
                exchange->removed.push_back(std::move(*cookie));
        }
    } catch (...) {
        return 0;
    }
    return size * count;
}

bool Exchange::admit(size_t length) {
    // A maxBytes of 0 means no limit. With a limit of 100 and 90 received, 10 more bytes pass and
    // 11 are refused whole, leaving the count at 90.
    if (maxBytes != 0 && received + length > maxBytes) {
        tooLarge = true;
        return false;
    }
    received += length;
    return true;
}

size_t Exchange::toString(char* data, size_t size, size_t count, void* user) noexcept {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->status() >= 300) return 0;  // the body of a refused request is not read
    const size_t length = size * count;
    size_t room = length;
    if (exchange->maxBytes != 0 && exchange->received + length > exchange->maxBytes) {
        // Unlike toFile(), this keeps the part that still fits: with a limit of 100, 90 received
        // and 30 arriving, 10 are appended and the transfer stops. The count never exceeds the
        // limit, so the subtraction cannot wrap.
        room = static_cast<size_t>(exchange->maxBytes - exchange->received);
        exchange->tooLarge = true;
    }
    try {
        exchange->body->append(data, room);
    } catch (...) {
        exchange->writeFailed = true;
        return 0;
    }
    exchange->received += room;
    return room == length ? length : 0;
}

size_t Exchange::toFile(char* data, size_t size, size_t count, void* user) noexcept {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    const long code = exchange->status();
    // Reporting the bytes as taken lets the redirect run to its end without touching the file or
    // the byte count.
    if (code >= 300 && code < 400) return length;  // a redirect's own body is dropped
    if (!exchange->admit(length)) return 0;
    if (const int error = writeAll(exchange->fd, std::string_view(data, length))) {
        exchange->writeFailed = true;
        exchange->writeError = error;
        return 0;
    }
    return length;
}

int Exchange::progressed(void* user, curl_off_t total, curl_off_t now, curl_off_t,
                         curl_off_t sent) noexcept {
    auto* exchange = static_cast<Exchange*>(user);
    // Bytes sent count as movement too, so a long upload is not taken for a stall.
    const uint64_t moved = static_cast<uint64_t>(std::max<curl_off_t>(now, 0)) +
                           static_cast<uint64_t>(std::max<curl_off_t>(sent, 0));
    if (exchange->window.stalled(steadyMs(), moved)) {
        exchange->stalled = true;
        return 1;
    }
    if (!exchange->progress || !*exchange->progress) return 0;
    const long code = exchange->status();
    // The total is announced only for a 2xx answer, so the size of a redirect or error body is not
    // shown as the download's; 0 stands for unknown.
    const uint64_t announced = code >= 200 && code < 300 && total > 0 ? total : 0;
    if ((*exchange->progress)(exchange->received, announced)) return 0;
    exchange->stopped = true;
    return 1;
}

CURLcode Exchange::perform() {
    // The stall clock starts here rather than at setup. The poll limit wakes the loop even when no
    // data moves, which gives progressed() its chance to notice.
    window.start(steadyMs());
    return posix::perform(handle, window.pollMs());
}

// libcurl keeps the addresses of `exchange` and `errors`, so both must outlive the transfer;
// `errors` needs room for CURL_ERROR_SIZE bytes.
void setCommonOptions(CURL* handle, Exchange& exchange, long timeoutMs, long lowSpeed,
                      const std::string& authorities, char* errors) {
    curl_easy_setopt(handle, CURLOPT_SHARE, share());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // Below `lowSpeed` bytes per second (no byte at all included) over the limit: stalled.
    exchange.window = StallWindow(timeoutMs, lowSpeed > 0 ? lowSpeed : 1L);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &socketOptions);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    // Without this libcurl would not call progressed(), and neither the stall rule nor the host's
    // stop would work.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Exchange::progressed);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    if (!authorities.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
}

std::string fileNotWritten(int error) {
    return platform::fileNotWritten(std::strerror(error));
}

// The flags come before the code because an aborting callback leaves only a general code.
// `refused` also comes before it: toString() ends a refused answer with a write error, which would
// hide the status line. The result is empty on success.
std::string causeOf(CURLcode code, const Exchange& exchange, const char* errors, bool refused) {
    if (exchange.stopped) return std::string(kStoppedByHost);
    if (exchange.stalled)
        return transferStalled(exchange.window.limitMs(), exchange.window.lowSpeed());
    if (exchange.tooLarge) {
        return answerTooLarge(exchange.maxBytes);
    }
    // A set `body` means the answer went to memory, where only an append can fail; otherwise the
    // download's file failed.
    if (exchange.writeFailed)
        return exchange.body ? std::string(kOutOfMemory) : fileNotWritten(exchange.writeError);
    if (refused) return "the server answered " + exchange.statusLine;
    if (code == CURLE_OK) return {};
    std::string text = curl_easy_strerror(code);
    if (errors && *errors) text.append(": ").append(trimmed(errors));
    return text;
}

bool reallyOutOfMemory(CURLcode code, const char* errors) {
    if (code != CURLE_OUT_OF_MEMORY || (errors && *errors)) return false;
    // Tries to get 1 MiB (1 << 20 bytes) and frees it on return; only if that fails is memory
    // really short.
    std::unique_ptr<char[]> spare(new (std::nothrow) char[1 << 20]);
    return !spare;
}

}  // namespace sorn::platform::posix
