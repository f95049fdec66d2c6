// The cookie store as a Netscape-format cookie file and the process's session cookies;
// requests merge into the file under its file lock, readers see whole files because every
// write replaces it atomically.
#include "platform/cookie_jar.h"

#include <ctime>
#include <memory>
#include <mutex>

#include "platform/posix/cookie_file.h"
#include "platform/posix/url_parts.h"

namespace sorn::platform {
namespace {

class CookieFileJar final : public CookieJar {
public:
    void setLocation(const std::string& file) override {
        std::lock_guard<std::mutex> hold(lock_);
        location_ = file;
    }

    std::optional<std::string> cookiesFor(const std::string& url) override {
        const std::string file = location();
        const std::optional<posix::UrlParts> parts = posix::urlParts(url, true);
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
