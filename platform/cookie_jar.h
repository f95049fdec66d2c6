#pragma once
// The internet cookie store the library's own requests send and keep cookies in, and
// that the preference reader asks for a site's cookies. POSIX: a Netscape-format cookie
// file; Windows: the system's cookie store.
#include <optional>
#include <string>

#include "platform/seam.h"

namespace sorn::platform {

class CookieJar {
public:
    virtual ~CookieJar() = default;

    // Where the store lives (POSIX: the cookie file; ignored where the system keeps
    // the store). Set once at start-up, before any request.
    virtual void setLocation(const std::string& file) = 0;

    // The cookies that a request to `url` would send: matched by domain, path, secure
    // flag and expiry, joined as "name=value; name=value"; empty when none matches.
    // Nothing when the store cannot be read.
    virtual std::optional<std::string> cookiesFor(const std::string& url) = 0;

    static CookieJar& real();
};

inline CookieJar& cookieJar() {
    return Seam<CookieJar>::get();
}

}  // namespace sorn::platform
