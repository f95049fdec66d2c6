// The cookie store as a Netscape-format cookie file and the process's session cookies;
// requests merge into the file under its file lock, readers see whole files because every
// write replaces it atomically.
#include "platform/cookie_jar.h"

#include <curl/curl.h>

#include <ctime>
#include <memory>
#include <mutex>

#include "platform/posix/cookie_file.h"

namespace sorn::platform {
namespace {

struct UrlParts {
    std::string scheme, host, path;
};

std::optional<UrlParts> splitUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME))
        return std::nullopt;
    UrlParts parts;
    const auto take = [&](CURLUPart part, std::string& into) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) return false;
        into = text;
        curl_free(text);
        return true;
    };
    if (!take(CURLUPART_SCHEME, parts.scheme) || !take(CURLUPART_HOST, parts.host) ||
        !take(CURLUPART_PATH, parts.path))
        return std::nullopt;
    return parts;
}

class CookieFileJar final : public CookieJar {
public:
    void setLocation(const std::string& file) override {
        std::lock_guard<std::mutex> hold(lock_);
        location_ = file;
    }

    std::optional<std::string> cookiesFor(const std::string& url) override {
        const std::string file = location();
        const std::optional<UrlParts> parts = splitUrl(url);
        if (!parts) return std::nullopt;
        std::vector<posix::Cookie> cookies;
        if (!posix::storedCookiesForHost(file, parts->host, cookies)) return std::nullopt;
        return posix::cookieHeader(cookies, parts->scheme, parts->host, parts->path,
                                   std::time(nullptr));
    }

    std::string location() const {
        std::lock_guard<std::mutex> hold(lock_);
        return location_;
    }

private:
    mutable std::mutex lock_;
    std::string location_;
};

CookieFileJar& theJar() {
    static CookieFileJar jar;
    return jar;
}

}  // namespace

CookieJar& CookieJar::real() {
    return theJar();
}

std::string posix::cookieFileLocation() {
    return theJar().location();
}

}  // namespace sorn::platform
