/*
 * Answers in a fixed order: a planned fault wins over `pinned`, and `pinned` wins over the real
 * store.
 */
#include "platform/fake/fake_cookie_jar.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

std::optional<std::string> FakeCookieJar::cookiesFor(const std::string& url) {
    if (faults().check("InternetGetCookie")) return std::nullopt;
    if (pinned) return pinned;
    return CookieJar::real().cookiesFor(url);
}

}  // namespace sorn::platform::fake
