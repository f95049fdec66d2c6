// The internet services on libcurl: one easy handle per call, no signals, only http
// and https, the connect and stall limits, cookies taken from and merged into the
// cookie file. Downloads go to a new file beside the destination, renamed over it.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/posix/cookie_file.h"

namespace sorn::platform {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kProtocols = "http,https";
constexpr long kReceiveBuffer = 256 * 1024;

void globalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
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

// Gives up when no byte has moved, up or down, for the limit (the connection attempt
// has the same limit of its own). libcurl calls the progress function at least about
// once a second, also while nothing arrives.
class StallGuard {
public:
    explicit StallGuard(long timeoutMs)
        : limit_(std::chrono::milliseconds(timeoutMs)), last_(Clock::now()) {}

    static int progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* guard = static_cast<StallGuard*>(user);
        const auto now = Clock::now();
        if (down != guard->down_ || up != guard->up_) {
            guard->down_ = down;
            guard->up_ = up;
            guard->last_ = now;
            return 0;
        }
        return now - guard->last_ > guard->limit_ ? 1 : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration limit_;
    Clock::time_point last_;
    curl_off_t down_ = 0;
    curl_off_t up_ = 0;
};

void setCommonOptions(CURL* handle, StallGuard& stall, long timeoutMs) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StallGuard::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stall);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
}

// The cookies of one request: the cookie file's live cookies are handed to libcurl's
// cookie engine, which matches them for every hop; what the servers changed is merged
// back into the file afterwards. A file that cannot be read is left alone.
class CookieSession {
public:
    explicit CookieSession(CURL* handle) : file_(posix::cookieFileLocation()) {
        if (file_.empty()) return;
        posix::CookieFile loaded;
        if (!posix::loadCookieFile(file_, loaded)) {
            file_.clear();
            return;
        }
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // engine on, nothing read by libcurl
        const std::time_t now = std::time(nullptr);
        for (posix::Cookie& cookie : loaded.cookies) {
            if (posix::expired(cookie, now)) continue;
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, posix::cookieLine(cookie).c_str());
            before_.push_back(std::move(cookie));
        }
    }

    void keep(CURL* handle) {
        if (file_.empty()) return;
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
        std::vector<posix::Cookie> after;
        for (curl_slist* item = list; item; item = item->next)
            if (std::optional<posix::Cookie> cookie = posix::parseCookieLine(item->data))
                after.push_back(std::move(*cookie));
        curl_slist_free_all(list);
        posix::mergeIntoCookieFile(file_, posix::cookieChanges(before_, after));
    }

private:
    std::string file_;
    std::vector<posix::Cookie> before_;
};

// ---- post ----------------------------------------------------------------------------

struct BodySink {
    CURL* handle;
    std::string* body;
};

size_t appendBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* sink = static_cast<BodySink*>(user);
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300) return 0;  // the body of a refused request is not read
    try {
        sink->body->append(data, size * count);
    } catch (...) {
        return 0;
    }
    return size * count;
}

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

// A new file beside the destination: created exclusively under a random name, with the
// destination's permissions when it exists; removed unless commit() renamed it.
class FileBeside {
public:
    explicit FileBeside(const std::string& destination) : destination_(destination) {
        const size_t slash = destination.find_last_of('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
        struct stat existing {};
        const bool exists = ::stat(destination.c_str(), &existing) == 0;
        std::random_device::result_type seed = 0;
        try {
            seed = std::random_device{}();
        } catch (...) {
        }
        std::mt19937_64 generator(
            seed ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint64_t>(::getpid()));
        static constexpr char kHex[] = "0123456789abcdef";
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string name = folder + ".sorn-";
            uint64_t bits = generator();
            for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 0xF];
            name += ".part";
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0) {
                path_ = name;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0 && exists && S_ISREG(existing.st_mode))
            ::fchmod(fd_, existing.st_mode & 07777);
    }
    ~FileBeside() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
    }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    int fd() const { return fd_; }

    bool commit() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        if (::rename(path_.c_str(), destination_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

private:
    std::string destination_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

size_t writeToFile(char* data, size_t size, size_t count, void* user) noexcept {
    const int fd = *static_cast<int*>(user);
    const size_t total = size * count;
    size_t left = total;
    while (left > 0) {
        const ssize_t done = ::write(fd, data, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return 0;
        data += done;
        left -= static_cast<size_t>(done);
    }
    return total;
}

// Parses the URL the caller gave: only http and https (a URL without a scheme counts
// as http) pass; everything else is the malformed-URL case.
std::optional<DownloadOutcome> parseDownloadUrl(const std::string& text, Url& url) {
    if (!url) return DownloadOutcome::OutOfMemory;
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                                          CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
    if (parsed == CURLUE_OUT_OF_MEMORY) return DownloadOutcome::OutOfMemory;
    if (parsed != CURLUE_OK) return DownloadOutcome::MalformedUrl;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return DownloadOutcome::MalformedUrl;
    const std::string name = scheme;
    curl_free(scheme);
    if (name != "http" && name != "https") return DownloadOutcome::MalformedUrl;
    return std::nullopt;
}

class CurlHttp final : public Http {
public:
    HttpPostResult post(const HttpPost& request) override {
        HttpPostResult result;
        globalInit();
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
        StallGuard stall(request.timeoutMs);
        setCommonOptions(handle, stall, request.timeoutMs);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_REFERER, request.referrer.c_str());
        curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
        BodySink sink{handle, &result.body};
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
        CookieSession cookies(handle);

        const CURLcode code = curl_easy_perform(handle);
        cookies.keep(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
            result.status = static_cast<uint32_t>(status);
            if (status >= 300) result.body.clear();
        } else if (code == CURLE_OK) {
            result.failed = PostStep::Status;
        } else {
            result.failed = code == CURLE_URL_MALFORMAT ? PostStep::Request : PostStep::Send;
            result.body.clear();
        }
        return result;
    }

    DownloadOutcome download(const std::string& url, const std::string& path,
                             long timeoutMs) override {
        globalInit();
        Url parsed(curl_url(), curl_url_cleanup);
        if (const std::optional<DownloadOutcome> refused = parseDownloadUrl(url, parsed))
            return *refused;
        Easy easy(curl_easy_init(), curl_easy_cleanup);
        if (!easy) return DownloadOutcome::OutOfMemory;
        CURL* handle = easy.get();
        FileBeside file(path);
        if (file.fd() < 0) return DownloadOutcome::Failed;
        int fd = file.fd();
        StallGuard stall(timeoutMs);
        setCommonOptions(handle, stall, timeoutMs);
        curl_easy_setopt(handle, CURLOPT_CURLU, parsed.get());
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fd);
        CookieSession cookies(handle);

        const CURLcode code = curl_easy_perform(handle);
        cookies.keep(handle);
        if (code == CURLE_OUT_OF_MEMORY) return DownloadOutcome::OutOfMemory;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status < 200 || status >= 300) return DownloadOutcome::Failed;
        return file.commit() ? DownloadOutcome::Done : DownloadOutcome::Failed;
    }
};

}  // namespace

Http& Http::real() {
    static CurlHttp instance;
    return instance;
}

}  // namespace sorn::platform
