// The system's internet cookie store, which the internet services themselves fill and send.
#include "platform/cookie_jar.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

namespace sorn::platform {
namespace {

constexpr DWORD kFirstBufferSize = 10240;

class Win32CookieJar final : public CookieJar {
public:
    void setLocation(const std::string&) override {}

    std::optional<std::string> cookiesFor(const std::string& url) override {
        std::string text(kFirstBufferSize, '\0');
        for (;;) {
            DWORD size = static_cast<DWORD>(text.size());
            if (::InternetGetCookieA(url.c_str(), nullptr, text.data(), &size)) {
                text.resize(::strnlen(text.data(), text.size()));
                return text;
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_ITEMS) return std::string();
            if (error != ERROR_INSUFFICIENT_BUFFER || size <= text.size()) return std::nullopt;
            text.assign(size, '\0');
        }
    }
};

}  // namespace

CookieJar& CookieJar::real() {
    static Win32CookieJar instance;
    return instance;
}

}  // namespace sorn::platform
