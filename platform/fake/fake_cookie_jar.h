#pragma once
// A cookie store that forwards to the real one unless the fault plan fails
// "InternetGetCookie"; `pinned` answers every read instead of the store.
#include <optional>
#include <string>

#include "platform/cookie_jar.h"

namespace sorn::platform::fake {

class FakeCookieJar final : public CookieJar {
public:
    void setLocation(const std::string& file) override { CookieJar::real().setLocation(file); }
    std::optional<std::string> cookiesFor(const std::string& url) override;

    std::optional<std::string> pinned;
};

}  // namespace sorn::platform::fake
