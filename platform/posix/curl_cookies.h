#pragma once
// The cookies of one libcurl request: sent from the cookie file and the process's session
// cookies, and only what the servers changed kept afterwards.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/posix/cookie_file.h"
#include "platform/posix/url_parts.h"

namespace sorn::platform::posix {

struct Exchange;

// The cookie a Set-Cookie header removes (an expiry in the past, or Max-Age 0 or less),
// keyed as the cookie engine would have stored it; nothing for any other header.
std::optional<Cookie> removedBy(std::string_view header, const UrlParts& hop);

// The cookies of one request. The file's and the session's cookies for each host the
// request reaches are read once and sent by the request itself; libcurl's cookie engine
// starts empty and only takes what the servers set, so that afterwards it holds exactly
// the cookies this request changed. Nothing is written for a cookie no server touched.
class CookieSession {
public:
    explicit CookieSession(CURL* handle);

    // Sets the Cookie header of the next hop to `hop`; `engineHolds`: a server set cookies
    // in an earlier hop.
    void prepare(const UrlParts& hop, bool engineHolds);

    // Keeps what the servers set or removed: session cookies in the process, the others in
    // the file (or, while its lock is busy, in the process until a later request merges
    // them); a request that set nothing merges what earlier ones left waiting.
    void keep(const Exchange& exchange);

private:
    std::vector<Cookie> engineCookies() const;

    CURL* handle_;
    std::string file_;
    std::unordered_set<std::string> loadedHosts_;
    std::unordered_set<std::string> loadedKeys_;
    std::unordered_set<std::string> fileKeys_;
    std::vector<Cookie> loaded_;
    std::string header_;
    CookieFileText seen_;  // the file as last read, for the merge
};

}  // namespace sorn::platform::posix
