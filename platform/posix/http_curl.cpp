// The internet services on libcurl: one easy handle per call over one process-wide share
// of connections, host lookups and TLS sessions; no signals, only http and https, the
// connect, stall and low-speed limits; cookies taken from the cookie file and the
// process's session cookies, and only what the servers changed merged back.
#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/http.h"
#include "platform/posix/cookie_file.h"
#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/url_parts.h"

namespace sorn::platform {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kProtocols = "http,https";
constexpr long kReceiveBuffer = 256 * 1024;
constexpr std::string_view kStoppedByHost = "the transfer was stopped by the host";
constexpr std::string_view kHeadersCut = "the answer ended before its header block did";

// The cause of a download whose file could not be made, written or put in place.
std::string fileNotWritten(int error) {
    return "the file cannot be written: " + std::string(std::strerror(error));
}

// Connections, host lookups and TLS sessions shared by every request of the process, so
// repeated requests to one server reuse one connection.
class Share {
public:
    Share() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_share_init();
        if (!handle_) return;
        curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
        for (const curl_lock_data data :
             {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            curl_share_setopt(handle_, CURLSHOPT_SHARE, data);
    }
    ~Share() {
        if (handle_) curl_share_cleanup(handle_);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    CURLSH* get() const { return handle_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks_[index(data)].unlock();
    }
    static size_t index(curl_lock_data data) {
        const auto at = static_cast<size_t>(data);
        return at < kLocks ? at : 0;
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* handle_ = nullptr;
    std::array<std::mutex, kLocks> locks_;
};

Share& share() {
    static Share instance;
    return instance;
}

// Runs one transfer of its own easy handle on the calling thread's kept multi handle, so
// that a call does not make (and tear down) the machinery of a transfer loop anew.
CURLcode perform(CURL* easy) {
    struct Multi {
        CURLM* handle = curl_multi_init();
        ~Multi() {
            if (handle) curl_multi_cleanup(handle);
        }
    };
    thread_local Multi multi;
    if (!multi.handle) return curl_easy_perform(easy);
    if (curl_multi_add_handle(multi.handle, easy) != CURLM_OK) return curl_easy_perform(easy);
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi.handle, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running && curl_multi_poll(multi.handle, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    curl_multi_remove_handle(multi.handle, easy);
    return result;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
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

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

using posix::UrlParts;

std::optional<UrlParts> partsOf(const std::string& url) {
    return posix::urlParts(url);
}

// The cookie a Set-Cookie header removes (an expiry in the past, or Max-Age 0 or less),
// keyed as the cookie engine would have stored it; nothing for any other header.
std::optional<posix::Cookie> removedBy(std::string_view header, const UrlParts& hop) {
    std::string_view rest = header;
    const size_t semicolon = rest.find(';');
    const std::string_view pair = rest.substr(0, semicolon);
    rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    posix::Cookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.path.clear();
    std::optional<bool> gone;  // Max-Age wins over Expires
    bool byMaxAge = false;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view attribute = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const size_t sign = attribute.find('=');
        const std::string name = lowered(trimmed(attribute.substr(0, sign)));
        const std::string value(sign == std::string_view::npos
                                    ? std::string_view()
                                    : trimmed(attribute.substr(sign + 1)));
        if (name == "max-age" && !value.empty()) {
            gone = value.front() == '-' || std::strtoll(value.c_str(), nullptr, 10) <= 0;
            byMaxAge = true;
        } else if (name == "expires" && !byMaxAge) {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            if (when != -1) gone = when <= std::time(nullptr);
        } else if (name == "domain" && !value.empty()) {
            std::string_view domain = value;
            while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
            cookie.domain = lowered(domain);
        } else if (name == "path" && !value.empty() && value.front() == '/') {
            cookie.path = value;
        }
    }
    if (!gone.value_or(false)) return std::nullopt;
    if (cookie.domain.empty()) cookie.domain = lowered(hop.host);
    if (cookie.path.empty()) {
        // No usable Path: the request path up to its last "/", kept as the engine keeps it.
        const size_t slash = hop.path.find_last_of('/');
        cookie.path = slash == std::string::npos ? "/" : hop.path.substr(0, slash + 1);
    }
    return cookie;
}

// What one transfer saw of the answers: the status line, whether the header block of the
// final answer was complete, the cookies removed, the body bytes, and why it stopped.
struct Exchange {
    CURL* handle = nullptr;
    UrlParts hop;
    std::string statusLine;
    bool headersDone = false;
    std::vector<posix::Cookie> removed;

    uint64_t received = 0;
    uint64_t maxBytes = 0;
    bool tooLarge = false;
    bool stopped = false;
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

    static size_t header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* exchange = static_cast<Exchange*>(user);
        const std::string_view line(data, size * count);
        try {
            if (startsWithNoCase(line, "http/")) {
                exchange->statusLine = std::string(trimmed(line));
                exchange->headersDone = false;
            } else if (trimmed(line).empty()) {
                if (exchange->status() >= 200) exchange->headersDone = true;
            } else if (startsWithNoCase(line, "set-cookie:")) {
                exchange->cookiesSet = true;
                if (std::optional<posix::Cookie> cookie =
                        removedBy(trimmed(line.substr(11)), exchange->hop))
                    exchange->removed.push_back(std::move(*cookie));
            }
        } catch (...) {
            return 0;
        }
        return size * count;
    }

    // Takes `length` more body bytes; false stops the transfer.
    bool admit(size_t length) {
        if (maxBytes != 0 && received + length > maxBytes) {
            tooLarge = true;
            return false;
        }
        received += length;
        return true;
    }

    static size_t toString(char* data, size_t size, size_t count, void* user) noexcept {
        auto* exchange = static_cast<Exchange*>(user);
        if (exchange->status() >= 300) return 0;  // the body of a refused request is not read
        const size_t length = size * count;
        size_t room = length;
        if (exchange->maxBytes != 0 && exchange->received + length > exchange->maxBytes) {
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

    static size_t toFile(char* data, size_t size, size_t count, void* user) noexcept {
        auto* exchange = static_cast<Exchange*>(user);
        const size_t length = size * count;
        const long code = exchange->status();
        if (code >= 300 && code < 400) return length;  // a redirect's own body is dropped
        if (!exchange->admit(length)) return 0;
        if (const int error = posix::writeAll(exchange->fd, std::string_view(data, length))) {
            exchange->writeFailed = true;
            exchange->writeError = error;
            return 0;
        }
        return length;
    }

    static int progressed(void* user, curl_off_t total, curl_off_t, curl_off_t,
                          curl_off_t) noexcept {
        auto* exchange = static_cast<Exchange*>(user);
        if (!exchange->progress || !*exchange->progress) return 0;
        const long code = exchange->status();
        const uint64_t announced = code >= 200 && code < 300 && total > 0 ? total : 0;
        if ((*exchange->progress)(exchange->received, announced)) return 0;
        exchange->stopped = true;
        return 1;
    }
};

void setCommonOptions(CURL* handle, Exchange& exchange, long timeoutMs, long lowSpeed,
                      const std::string& authorities, char* errors) {
    curl_easy_setopt(handle, CURLOPT_SHARE, share().get());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // Below `lowSpeed` bytes per second (no byte at all included) for the limit: stalled.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, lowSpeed > 0 ? lowSpeed : 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeoutMs + 999) / 1000));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Exchange::progressed);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    if (!authorities.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
}

// The cookies of one request. The file's and the session's cookies for each host the
// request reaches are read once and sent by the request itself; libcurl's cookie engine
// starts empty and only takes what the servers set, so that afterwards it holds exactly
// the cookies this request changed. Nothing is written for a cookie no server touched.
class CookieSession {
public:
    explicit CookieSession(CURL* handle) : handle_(handle), file_(posix::cookieFileLocation()) {
        if (file_.empty()) return;
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // the engine on, nothing read
    }

    // Sets the Cookie header of the next hop to `hop`; `engineHolds`: a server set cookies
    // in an earlier hop.
    void prepare(const UrlParts& hop, bool engineHolds) {
        if (file_.empty()) return;
        if (loadedHosts_.insert(lowered(hop.host)).second) {
            std::vector<posix::Cookie> found;
            if (posix::storedCookiesForHost(file_, hop.host, found, &fileKeys_))
                for (posix::Cookie& cookie : found)
                    if (loadedKeys_.insert(posix::cookieKey(cookie)).second)
                        loaded_.push_back(std::move(cookie));
        }
        // Cookies the engine took in an earlier hop are its to send.
        std::unordered_set<std::string> engineKeys;
        if (engineHolds)
            for (const posix::Cookie& cookie : engineCookies())
                engineKeys.insert(posix::cookieKey(cookie));
        std::vector<posix::Cookie> sending;
        for (const posix::Cookie& cookie : loaded_)
            if (!engineKeys.count(posix::cookieKey(cookie))) sending.push_back(cookie);
        header_ = posix::cookieHeader(sending, hop.scheme, hop.host, hop.path, std::time(nullptr));
        curl_easy_setopt(handle_, CURLOPT_COOKIE, header_.empty() ? nullptr : header_.c_str());
    }

    // Keeps what the servers set or removed: session cookies in the process, the others in
    // the file.
    void keep(const Exchange& exchange) {
        if (file_.empty() || !exchange.cookiesSet) return;
        const std::vector<posix::Cookie>& removed = exchange.removed;
        posix::CookieChanges toFile;
        posix::CookieChanges toSession;
        const std::time_t now = std::time(nullptr);
        for (posix::Cookie& cookie : engineCookies()) {
            if (posix::expired(cookie, now)) continue;
            const std::string key = posix::cookieKey(cookie);
            const bool unchanged =
                loadedKeys_.count(key) &&
                std::find(loaded_.begin(), loaded_.end(), cookie) != loaded_.end();
            if (unchanged) continue;
            if (cookie.expires != 0) {
                toFile.set.push_back(std::move(cookie));
                continue;
            }
            if (fileKeys_.count(key)) toFile.removed.push_back(cookie);
            toSession.set.push_back(std::move(cookie));
        }
        for (const posix::Cookie& cookie : removed) {
            const std::string key = posix::cookieKey(cookie);
            if (!loadedKeys_.count(key)) continue;
            if (fileKeys_.count(key)) toFile.removed.push_back(cookie);
            toSession.removed.push_back(cookie);
        }
        posix::SessionCookies::instance().apply(toSession);
        posix::mergeIntoCookieFile(file_, toFile);
    }

private:
    std::vector<posix::Cookie> engineCookies() const {
        std::vector<posix::Cookie> cookies;
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return cookies;
        for (curl_slist* item = list; item; item = item->next)
            if (std::optional<posix::Cookie> cookie = posix::parseCookieLine(item->data))
                cookies.push_back(std::move(*cookie));
        curl_slist_free_all(list);
        return cookies;
    }

    CURL* handle_;
    std::string file_;
    std::unordered_set<std::string> loadedHosts_;
    std::unordered_set<std::string> loadedKeys_;
    std::unordered_set<std::string> fileKeys_;
    std::vector<posix::Cookie> loaded_;
    std::string header_;
};

// Why a transfer failed, in words: the status line of a refused answer, or libcurl's
// text of the failure with its detail.
std::string causeOf(CURLcode code, const Exchange& exchange, const char* errors, bool refused) {
    if (exchange.stopped) return std::string(kStoppedByHost);
    if (exchange.tooLarge) {
        return "the answer is larger than " + std::to_string(exchange.maxBytes) + " bytes";
    }
    if (exchange.writeFailed)
        return exchange.body ? "out of memory" : fileNotWritten(exchange.writeError);
    if (refused) return "the server answered " + exchange.statusLine;
    if (code == CURLE_OK) return {};
    std::string text = curl_easy_strerror(code);
    if (errors && *errors) text.append(": ").append(trimmed(errors));
    return text;
}

// libcurl reports its own limits (a header block or a request too large) as lack of
// memory; only a failure that left no reason and no memory to spare is one.
bool reallyOutOfMemory(CURLcode code, const char* errors) {
    if (code != CURLE_OUT_OF_MEMORY || (errors && *errors)) return false;
    std::unique_ptr<char[]> spare(new (std::nothrow) char[1 << 20]);
    return !spare;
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
// as http) pass; everything else is the malformed-URL case.
std::optional<DownloadOutcome> parseDownloadUrl(const std::string& text, std::string& url) {
    Url parsed(curl_url(), curl_url_cleanup);
    if (!parsed) return DownloadOutcome::OutOfMemory;
    const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                                        CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (code == CURLUE_OUT_OF_MEMORY) return DownloadOutcome::Failed;  // a limit, not memory
    if (code != CURLUE_OK) return DownloadOutcome::MalformedUrl;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return DownloadOutcome::MalformedUrl;
    const std::string name = scheme;
    curl_free(scheme);
    if (name != "http" && name != "https") return DownloadOutcome::MalformedUrl;
    char* whole = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK)
        return DownloadOutcome::MalformedUrl;
    url = whole;
    curl_free(whole);
    return std::nullopt;
}

// The file a download writes: the caller's own file, emptied, or a replacement of it.
class Target {
public:
    int open(const DownloadRequest& request) {
        if (!request.intoPath) {
            posix::ReplaceOptions options;
            options.newFileMode = 0666;  // the umask applies, as for any file the user makes
            return posix::Replacement::begin(request.path, options, replacement_);
        }
        int fd = -1;
        if (const int error =
                posix::fileSystem().open(request.path, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0, fd))
            return error;
        own_ = posix::Descriptor(fd);
        return 0;
    }
    int fd() const { return replacement_ ? replacement_->fd() : own_.get(); }
    int commit() { return replacement_ ? replacement_->commit() : own_.close(); }

private:
    std::optional<posix::Replacement> replacement_;
    posix::Descriptor own_;
};

class CurlHttp final : public Http {
public:
    HttpPostResult post(const HttpPost& request) override {
        HttpPostResult result;
        share();
        Easy easy(curl_easy_init(), curl_easy_cleanup);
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

        const CURLcode code = perform(handle);
        cookies.keep(exchange);
        const long status = exchange.status();
        if (!exchange.headersDone) {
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
        std::string current;
        if (const std::optional<DownloadOutcome> refused = parseDownloadUrl(request.url, current))
            return fail(*refused, *refused == DownloadOutcome::MalformedUrl
                                      ? "the URL is malformed or not http or https"
                                      : "the URL is too long");
        Easy easy(curl_easy_init(), curl_easy_cleanup);
        if (!easy) return fail(DownloadOutcome::OutOfMemory, "out of memory");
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
            const std::optional<UrlParts> hop = partsOf(current);
            if (!hop) return fail(DownloadOutcome::Failed, "a redirect to an unusable URL");
            exchange.hop = *hop;
            cookies.prepare(*hop, exchange.cookiesSet);
            curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
            errors[0] = '\0';
            code = perform(handle);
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
            return fail(DownloadOutcome::OutOfMemory, "out of memory");
        if (code != CURLE_OK || refused || status < 200)
            return fail(DownloadOutcome::Failed, causeOf(code, exchange, errors, refused));
        if (!exchange.headersDone) return fail(DownloadOutcome::Failed, std::string(kHeadersCut));
        if (const int error = target.commit()) {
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
