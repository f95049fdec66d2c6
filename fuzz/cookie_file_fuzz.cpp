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
    const std::vector<Cookie> first = parseCookies(text);
    for (const Cookie& cookie : first) {
        const std::optional<Cookie> again = parseCookieLine(cookieLine(cookie));
        if (!again || *again != cookie) std::abort();
        if (cookie.domain.empty() || cookie.path.empty() || cookie.path.front() != '/')
            std::abort();
        (void)cookieMatches(cookie, "https", cookie.domain, cookie.path, 1700000000);
    }
    if (cookiesForHost(text, {}).size() != first.size()) std::abort();
    (void)cookieHeader(first, "http", "www.site.test", "/a/b", 1700000000);
    return 0;
}
