// The internet services on libcurl: one easy handle per call over one process-wide share
// of connections, host lookups and TLS sessions; no signals, only http and https, the
// connect, stall and low-speed limits; cookies taken from the cookie file and the
// process's session cookies, and only what the servers changed merged back.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/http.h"
#include "platform/posix/ascii_text.h"
#include "platform/posix/curl_cookies.h"
#include "platform/posix/curl_exchange.h"
#include "platform/posix/curl_handles.h"
#include "platform/posix/curl_share.h"
#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/url_parts.h"
#include "platform/transfer_causes.h"

namespace sorn::platform {
namespace {

constexpr long kMaxRedirects = 10;
constexpr std::string_view kHeadersCut = "the answer ended before its header block did";
constexpr std::string_view kNotARegularFile = "the destination exists and is not a regular file";

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool append(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

using posix::causeOf;
using posix::CookieSession;
using posix::Easy;
using posix::Exchange;
using posix::fileNotWritten;
using posix::lowered;
using posix::reallyOutOfMemory;
using posix::setCommonOptions;
using posix::share;
using posix::UrlParts;

std::optional<UrlParts> partsOf(const std::string& url) {
    return posix::urlParts(url);
}

// ---- post ----------------------------------------------------------------------------

std::string hostForUrl(const std::string& host) {
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

// A host name or address as a URL may hold it: the characters of a registered name or an
// IPv6 address, nothing that would start a path, query, fragment or user part.
bool usableHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~%!$&'()*+,;=:").find(c) != std::string_view::npos;
        if (!allowed) return false;
    }
    return true;
}

bool usableBase(const std::string& base) {
    Url url(curl_url(), curl_url_cleanup);
    return url && curl_url_set(url.get(), CURLUPART_URL, (base + "/").c_str(), 0) == CURLUE_OK;
}

// ---- download ------------------------------------------------------------------------

// Parses the URL the caller gave: only http and https (a URL without a scheme counts
// as http) pass; everything else, and a URL without the parts a request needs, is the
// malformed-URL case. `parts` receives the parts of the first hop. libcurl reads the URL
// with the same rules when it fetches it.
std::optional<DownloadOutcome> parseDownloadUrl(const std::string& text,
                                                std::optional<UrlParts>& parts) {
    Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return DownloadOutcome::OutOfMemory;
    const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                        CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (code == CURLUE_OUT_OF_MEMORY) return DownloadOutcome::Failed;  // a limit, not memory
    if (code != CURLUE_OK) return DownloadOutcome::MalformedUrl;
    parts = posix::urlParts(parsed.get());
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        return DownloadOutcome::MalformedUrl;
    return std::nullopt;
}

// A destination a download may replace: none yet, or a regular file (also at the end of
// the links the replacement would follow). A device, FIFO, socket or folder stays as it is.
bool replaceable(const std::string& path) {
    struct stat info {};
    const int error = posix::fileSystem().stat(path, info);
    return error != 0 || S_ISREG(info.st_mode);
}

// The file a download writes: the caller's own fresh file, or a replacement of the path.
class Target {
public:
    int open(const DownloadRequest& request) {
        if (!request.intoPath) {
            posix::ReplaceOptions options;
            options.newFileMode = 0666;  // the umask applies, as for any file the user makes
            return posix::Replacement::begin(request.path, options, replacement_);
        }
        // The caller's file: opened as it is, never emptied first (on ext4 a truncation to
        // nothing makes the close wait for the data to reach the disk); written through the
        // caller's own descriptor when it holds one, which commit() cuts at the body's end.
        if (request.intoHandle >= 0) {
            borrowed_ = static_cast<int>(request.intoHandle);
            return 0;
        }
        int fd = -1;
        if (const int error = posix::fileSystem().open(request.path, O_WRONLY | O_NOFOLLOW, 0, fd))
            return error;
        own_ = posix::Descriptor(fd);
        return 0;
    }
    int fd() const {
        if (replacement_) return replacement_->fd();
        return borrowed_ >= 0 ? borrowed_ : own_.get();
    }
    // Ends the file after the `body` bytes written: a replacement is put in place, an own
    // file closed, and the caller's file cut where the body ends when it held more.
    int commit(uint64_t body) {
        if (replacement_) return replacement_->commit();
        if (borrowed_ < 0) return own_.close();
        struct stat info {};
        if (const int error = posix::fileSystem().fstat(borrowed_, info)) return error;
        const auto end = static_cast<off_t>(body);
        return info.st_size > end ? posix::fileSystem().ftruncate(borrowed_, end) : 0;
    }

private:
    int borrowed_ = -1;  // the caller's descriptor, left open
    std::optional<posix::Replacement> replacement_;
    posix::Descriptor own_;
};

class CurlHttp final : public Http {
public:
    HttpPostResult post(const HttpPost& request) override {
        HttpPostResult result;
        share();
        Easy easy;
        if (!easy) {
            result.failed = PostStep::Open;
            return result;
        }
        CURL* handle = easy.get();
        const std::string base = std::string(request.secure ? "https://" : "http://") +
                                 hostForUrl(request.host) + ":" + std::to_string(request.port);
        if (!usableHost(request.host) || !usableBase(base)) {
            result.failed = PostStep::Connect;
            result.cause = "the server address is not usable";
            return result;
        }
        std::string path = request.path;
        if (path.empty() || path.front() != '/') path.insert(0, "/");
        Slist headers;
        if (!append(headers, request.header) || !append(headers, "Accept: " + request.accept) ||
            !append(headers, "Expect:")) {
            result.failed = PostStep::Request;
            return result;
        }
        const std::string url = base + path;
        Exchange exchange;
        exchange.handle = handle;
        exchange.body = &result.body;
        exchange.maxBytes = request.maxBytes;
        char errors[CURL_ERROR_SIZE] = {};
        setCommonOptions(handle, exchange, request.timeoutMs, request.lowSpeed, request.authorities,
                         errors);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_REFERER, request.referrer.c_str());
        curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::toString);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        CookieSession cookies(handle);
        if (const std::optional<UrlParts> hop = partsOf(url)) {
            exchange.hop = *hop;
            cookies.prepare(*hop, false);
        }

        const CURLcode code = exchange.perform();
        cookies.keep(exchange);
        const long status = exchange.status();
        if (exchange.tooLarge) {
            // An answer over the limit is not cut to fit: the post fails as a query does.
            result.failed = PostStep::Send;
            result.body.clear();
            result.cause = causeOf(code, exchange, errors, false);
        } else if (!exchange.headersDone) {
            // No complete answer: nothing counts, whatever was read.
            result.failed = code == CURLE_URL_MALFORMAT ? PostStep::Request : PostStep::Send;
            result.body.clear();
            result.cause = code == CURLE_OK ? std::string(kHeadersCut)
                                            : causeOf(code, exchange, errors, false);
        } else if (status < 200) {
            result.failed = PostStep::Status;
            result.body.clear();
            result.cause = "the answer had no status";
        } else {
            // A complete answer: what was read counts, also when the body broke off.
            result.status = static_cast<uint32_t>(status);
            if (status >= 300) {
                result.body.clear();
                result.cause = causeOf(code, exchange, errors, true);
            } else if (code != CURLE_OK) {
                result.cause = causeOf(code, exchange, errors, false);
            }
        }
        return result;
    }

    DownloadResult download(const DownloadRequest& request) override {
        DownloadResult result;
        share();
        const auto fail = [&result](DownloadOutcome outcome, std::string cause) {
            result.outcome = outcome;
            result.cause = std::move(cause);
            return result;
        };
        std::string current = request.url;
        std::optional<UrlParts> hop;
        if (const std::optional<DownloadOutcome> refused = parseDownloadUrl(request.url, hop))
            return fail(*refused, *refused == DownloadOutcome::MalformedUrl
                                      ? "the URL is malformed or not http or https"
                                      : "the URL is too long");
        if (!request.intoPath && !replaceable(request.path))
            return fail(DownloadOutcome::Failed, std::string(kNotARegularFile));
        Easy easy;
        if (!easy) return fail(DownloadOutcome::OutOfMemory, std::string(kOutOfMemory));
        CURL* handle = easy.get();
        Target target;
        if (const int error = target.open(request)) {
            return fail(DownloadOutcome::Failed, fileNotWritten(error));
        }
        Exchange exchange;
        exchange.handle = handle;
        exchange.fd = target.fd();
        exchange.maxBytes = request.maxBytes;
        exchange.progress = &request.progress;
        char errors[CURL_ERROR_SIZE] = {};
        setCommonOptions(handle, exchange, request.timeoutMs, request.lowSpeed, request.authorities,
                         errors);
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::toFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        CookieSession cookies(handle);

        // Redirects are followed here, so that each hop sends the cookies of its own host.
        CURLcode code = CURLE_OK;
        long status = 0;
        for (long hops = 0;; ++hops) {
            if (hops > 0) hop = partsOf(current);
            if (!hop) return fail(DownloadOutcome::Failed, "a redirect to an unusable URL");
            exchange.hop = *hop;
            cookies.prepare(*hop, exchange.cookiesSet);
            curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
            errors[0] = '\0';
            code = exchange.perform();
            status = exchange.status();
            char* next = nullptr;
            if (code != CURLE_OK || status < 300 || status >= 400 ||
                curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
                break;
            if (hops == kMaxRedirects) {
                cookies.keep(exchange);
                return fail(DownloadOutcome::Failed, "more than 10 redirects");
            }
            const std::string scheme = lowered(std::string_view(next).substr(0, 8));
            if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) {
                cookies.keep(exchange);
                return fail(DownloadOutcome::Failed,
                            "a redirect to a URL that is not http or https");
            }
            current = next;
        }
        cookies.keep(exchange);
        result.status = status >= 100 ? static_cast<uint32_t>(status) : 0;
        const bool refused = status >= 300;
        if (reallyOutOfMemory(code, errors))
            return fail(DownloadOutcome::OutOfMemory, std::string(kOutOfMemory));
        if (code != CURLE_OK || refused || status < 200)
            return fail(DownloadOutcome::Failed, causeOf(code, exchange, errors, refused));
        if (!exchange.headersDone) return fail(DownloadOutcome::Failed, std::string(kHeadersCut));
        if (const int error = target.commit(exchange.received)) {
            return fail(DownloadOutcome::Failed, fileNotWritten(error));
        }
        return result;
    }
};

}  // namespace

Http& Http::real() {
    static CurlHttp instance;
    return instance;
}

}  // namespace sorn::platform
