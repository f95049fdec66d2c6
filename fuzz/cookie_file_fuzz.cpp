// The Netscape cookie file: whatever is read writes back to a file that reads the same, and
// matching a request never fails on what was read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "platform/posix/cookie_file.h"

SORN_FUZZ_ENTRY(cookieFileFuzz) {
    using namespace sorn::platform::posix;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CookieFile first = parseCookieFile(text);
    const CookieFile second = parseCookieFile(formatCookieFile(first));
    if (second.cookies != first.cookies) std::abort();
    for (const Cookie& cookie : first.cookies) {
        if (cookie.domain.empty() || cookie.path.empty() || cookie.path.front() != '/')
            std::abort();
        (void)cookieMatches(cookie, "https", cookie.domain, cookie.path, 1700000000);
    }
    (void)cookieHeader(first.cookies, "http", "www.site.test", "/a/b", 1700000000);
    return 0;
}
