#pragma once
// The Netscape-format cookie file of the POSIX backend: one cookie a line, seven fields
// separated by tabs (domain, include-subdomains flag, path, secure flag, expiry in
// seconds since 1970 with 0 for a session cookie, name, value), "#HttpOnly_" before the
// domain of an HTTP-only cookie, other lines starting with "#" comments.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::platform::posix {

struct Cookie {
    std::string domain;  // lower case, without a leading dot
    bool includeSubdomains = false;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    int64_t expires = 0;  // 0: a session cookie
    std::string name;
    std::string value;

    bool sameKey(const Cookie& other) const {
        return domain == other.domain && path == other.path && name == other.name;
    }
    bool operator==(const Cookie& other) const = default;
};

struct CookieFile {
    std::vector<Cookie> cookies;
    std::vector<std::string> otherLines;  // lines that are neither cookies nor comments
};

// One cookie of a line, or nothing for comments, blank and malformed lines.
std::optional<Cookie> parseCookieLine(std::string_view line);
std::string cookieLine(const Cookie& cookie);

CookieFile parseCookieFile(std::string_view text);
std::string formatCookieFile(const CookieFile& file);

bool expired(const Cookie& cookie, std::time_t now);

// True when a request to `scheme`://`host``path` would send the cookie (RFC 6265 domain
// and path matching; a secure cookie only over https; not expired).
bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host,
                   std::string_view path, std::time_t now);

// The matching cookies as "name=value; name=value", longer paths first.
std::string cookieHeader(const std::vector<Cookie>& cookies, std::string_view scheme,
                         std::string_view host, std::string_view path, std::time_t now);

// Reads the file. A missing file is an empty one; false (with errno in `error`) when the
// file exists but cannot be read.
bool loadCookieFile(const std::string& path, CookieFile& file, int* error = nullptr);

// What a request changed: cookies set or replaced, and the keys of cookies removed.
struct CookieChanges {
    std::vector<Cookie> set;
    std::vector<Cookie> removed;
    bool empty() const { return set.empty() && removed.empty(); }
};

// The difference between the cookies a request started with and those it ended with.
CookieChanges cookieChanges(const std::vector<Cookie>& before, const std::vector<Cookie>& after);

// Applies `changes` to the file as it is now, under the file's lock (waited for at most
// `lockWaitMs`), dropping expired cookies, and replaces the file atomically (0600).
// False when the lock, the read or the write failed; the file is then unchanged.
bool mergeIntoCookieFile(const std::string& path, const CookieChanges& changes,
                         int lockWaitMs = 2000);

}  // namespace sorn::platform::posix

namespace sorn::platform::posix {

// The cookie file the cookie jar was pointed at; empty when none was set.
std::string cookieFileLocation();

}  // namespace sorn::platform::posix
