/*
 * Sends one HTTP post through WinINet and collects its outcome in a result shared by two threads.
 * The post's thread goes through `run`, which opens session, connection and request, sends, and
 * reads the status and then the body; the caller watches with `waitDone` and `received` and ends
 * with `take`. One mutex guards the result, the answered flag and the byte count, while the event
 * tells that the thread has finished with them.
 */
#include "platform/win32/wininet_post.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/transfer_causes.h"

namespace sorn::platform::win32 {
namespace {

constexpr DWORD kReadChunk = 16 * 1024;
constexpr DWORD_PTR kContext = 1;

struct InternetHandleClose {
    void operator()(void* handle) const { ::InternetCloseHandle(static_cast<HINTERNET>(handle)); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

HINTERNET raw(const InternetHandle& handle) {
    return static_cast<HINTERNET>(handle.get());
}

// The limits of this request's own handles; the process-wide ones are the host's.
void setTimeouts(HINTERNET handle, long timeoutMs) {
    DWORD limit = static_cast<DWORD>(timeoutMs);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionA(handle, option, &limit, sizeof(limit));
    }
}

}  // namespace

// The event is manual-reset and starts unsignalled: once set it stays set, so `take` still sees
// the end after an earlier `waitDone` has seen it. An auto-reset event would be used up by the
// first wait.
PostExchange::PostExchange(HttpPost request)
    : request_(std::move(request)), done_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

PostExchange::~PostExchange() {
    if (done_) ::CloseHandle(done_);
}

bool PostExchange::waitDone(DWORD ms) const {
    return ::WaitForSingleObject(done_, ms) == WAIT_OBJECT_0;
}

uint64_t PostExchange::received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

// Moves the result out, so it is good for one call. Before the end, an answered post keeps its
// status and the body read so far, an unanswered one becomes a failed send with no body, and both
// get `cause`; after the end `cause` is ignored.
HttpPostResult PostExchange::take(std::string cause) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!waitDone(0)) {
        abandoned_ = true;
        if (!answered_) {
            // No complete answer: nothing counts, whatever was read.
            result_.failed = PostStep::Send;
            result_.body.clear();
        }
        result_.cause = std::move(cause);
    }
    return std::move(result_);
}

void PostExchange::run() {
    // Declared first and so destroyed last: on every return the event is set only after the
    // WinINet handles are closed and the result is written.
    struct Done {
        HANDLE event;
        ~Done() { ::SetEvent(event); }
    } done{done_};
    const auto fail = [this](PostStep step) {
        std::lock_guard<std::mutex> hold(lock_);
        result_.failed = step;
    };
    InternetHandle session(::InternetOpenA(request_.userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                           nullptr, nullptr, 0));
    if (!session) return fail(PostStep::Open);
    setTimeouts(raw(session), request_.timeoutMs);
    InternetHandle connection(::InternetConnectA(raw(session), request_.host.c_str(), request_.port,
                                                 nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                                 kContext));
    if (!connection) return fail(PostStep::Connect);
    const char* accept[] = {request_.accept.c_str(), nullptr};
    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (request_.secure) flags |= INTERNET_FLAG_SECURE;
    InternetHandle call(::HttpOpenRequestA(
        raw(connection), "POST", request_.path.empty() ? "/" : request_.path.c_str(), nullptr,
        request_.referrer.empty() ? nullptr : request_.referrer.c_str(),
        request_.accept.empty() ? nullptr : accept, flags, kContext));
    if (!call) return fail(PostStep::Request);
    // Each handle takes the limits for itself (Wine applies them only to the request).
    setTimeouts(raw(connection), request_.timeoutMs);
    setTimeouts(raw(call), request_.timeoutMs);
    if (!::HttpSendRequestA(raw(call), request_.header.empty() ? nullptr : request_.header.c_str(),
                            static_cast<DWORD>(request_.header.size()),
                            const_cast<char*>(request_.body.data()),
                            static_cast<DWORD>(request_.body.size()))) {
        return fail(PostStep::Send);
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::HttpQueryInfoA(raw(call), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &size, nullptr)) {
        return fail(PostStep::Status);
    }
    {
        // The result is set directly here, since `fail` would lock the same non-recursive mutex
        // again. Redirects are not followed, so a 302 also ends here with its cause, its body
        // unread.
        std::lock_guard<std::mutex> hold(lock_);
        result_.status = status;
        answered_ = true;
        if (status >= 300) {
            result_.cause = serverAnswered(status);
            return;
        }
    }
    readBody(raw(call));
}

void PostExchange::readBody(HINTERNET call) {
    const uint64_t limit = request_.maxBytes;
    auto chunk = std::make_unique<char[]>(kReadChunk);
    for (;;) {
        DWORD got = 0;
        if (!::InternetReadFile(call, chunk.get(), kReadChunk, &got) || got == 0) return;
        // Looked at after each read, so a blocked read has to return before the thread notices
        // that the caller gave up; the bytes of that read are dropped.
        if (abandoned_) return;
        std::lock_guard<std::mutex> hold(lock_);
        // A limit of 0 means none. Otherwise `received_` never passes the limit, so the
        // subtraction cannot wrap: with a limit of 20000, a first chunk of 16384 leaves room for
        // 3616, and a next one of 4000 fails the post.
        const uint64_t room = limit == 0 ? got : limit - received_;
        if (limit != 0 && got > room) {
            // An answer over the limit is not cut to fit: the post fails as a query does.
            result_.failed = PostStep::Send;
            result_.body.clear();
            result_.cause = answerTooLarge(limit);
            return;
        }
        result_.body.append(chunk.get(), got);
        received_ += got;
    }
}

}  // namespace sorn::platform::win32
