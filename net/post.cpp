// The post: the URL's host, path and body go to the system's internet services; the
// answer is kept when its status is below 300.
#include "core/app.h"
#include "core/export_frame.h"
#include "net/http_status.h"
#include "net/internet_services.h"
#include "net/post_url.h"
#include "net/transfer_failure.h"
#include "platform/http.h"
#include "platform/system.h"

namespace sorn::net {
namespace {

constexpr std::string_view kPostLiteral = "::PostUrl( LPCSTR reqUrl) - ";
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
constexpr const char* kContentType = "Content-Type: application/x-www-form-urlencoded";
constexpr const char* kAccept = "*/*";
constexpr size_t kReadChunk = 2048;

// The answer as the chunked read builds it: each 2048-byte chunk up to its first 0 byte.
std::string responseText(std::string_view body) {
    std::string text;
    // Cutting is per chunk, not per answer. A 5000-byte body gives chunks at 0, 2048 and 4096; a
    // zero byte at offset 100 drops offsets 100 to 2047, and the text goes on with offset 2048.
    // Without a zero byte, find returns npos and substr keeps the whole chunk.
    for (size_t at = 0; at < body.size(); at += kReadChunk) {
        const std::string_view chunk = body.substr(at, kReadChunk);
        text.append(chunk.substr(0, chunk.find('\0')));
    }
    return text;
}

}  // namespace

// Splits the URL, fills the request from it and the settings, sends it, and turns the step at
// which it ended into an error text, a failure cause or both. The outcome is collected in locals
// and `response` is assigned once at the end, so a failed post leaves it empty; a null URL returns
// before that and leaves it as it was.
bool InternetServices::PostUrl(const char* reqUrl) {
    if (!reqUrl) return false;
    bool result = false;
    std::string text;
    try {
        const PostTarget target = splitPostUrl(reqUrl);
        platform::HttpPost request;
        // The connection gets the bare name and the port separately; `target.host`, with the port
        // as written, serves the error text.
        request.host = target.hostName;
        request.port = target.port;
        request.secure = target.secure;
        request.path = target.path;
        request.body = target.body;
        request.header = kContentType;
        request.accept = kAccept;
        request.referrer = theApp().m_settings.referrerUrl;
        request.userAgent = kUserAgent;
        request.timeoutMs = theApp().m_settings.httpTimeoutMs;
        request.lowSpeed = theApp().m_settings.httpLowSpeed;
        request.authorities = theApp().m_settings.httpCaFile;
        request.maxBytes = static_cast<uint64_t>(theApp().m_settings.queryMaxBytes);
        platform::HttpPostResult answer;
        // An unusable port never reaches the network. It is presented as a failed connect, so it
        // shares that error text and differs only in its cause.
        if (target.portValid) {
            answer = platform::http().post(request);
        } else {
            answer.failed = platform::PostStep::Connect;
            answer.cause = "the port in the URL is not usable";
        }
        // Reaching Done is not enough: status 299 is a success, while 300 and above, redirects
        // included, are failures.
        const bool answered = answer.failed == platform::PostStep::Done && answer.status < 300;
        // Set before the switch, because the Open and Status cases replace this cause with their
        // own words.
        setLastTransferFailure(answered ? std::string() : answer.cause);
        switch (answer.failed) {
            case platform::PostStep::Done:
                if (answer.status >= 300) {
                    errorText = "HTTP Status = " + std::to_string(answer.status) +
                                std::string(mapHTTPStatusCode(answer.status));
                } else {
                    text = responseText(answer.body);
                    result = true;
                }
                break;
            case platform::PostStep::Connect:
                errorText = "Failed to connect server " + target.host;
                break;
            case platform::PostStep::Request:
                errorText = "HttpOpenReqeust() failed.";
                break;
            case platform::PostStep::Send:
                errorText = "HttpSendRequest() failed.";
                break;
            // Open and Status set no `errorText`; the caller learns of them through the false
            // result and the thread's failure cause.
            case platform::PostStep::Open:
                setLastTransferFailure("no internet session could be opened");
                break;
            case platform::PostStep::Status:
                setLastTransferFailure("the answer had no status");
                break;
        }
    } catch (...) {
        platform::system().debugOutput(
            ExportFrame(trace_class::kInternetServices, kPostLiteral).signature() + "Exception");
        setLastTransferFailure("an exception was thrown");
        result = false;
        text.clear();
    }
    response = std::move(text);
    return result;
}

}  // namespace sorn::net
