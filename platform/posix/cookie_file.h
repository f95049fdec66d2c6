#pragma once
// The Netscape-format cookie file of the POSIX backend: one cookie a line, seven fields
// separated by tabs (domain, include-subdomains flag, path, secure flag, expiry in
// seconds since 1970 with 0 for a session cookie, name, value), "#HttpOnly_" before the
// domain of an HTTP-only cookie, other lines starting with "#" comments. A merge rewrites
// only the lines of the cookies it changes; every other line is kept byte for byte.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/posix/durable.h"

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

// What identifies a cookie: domain, path and name, joined by tabs.
std::string cookieKey(const Cookie& cookie);

// One cookie of a line, or nothing for comments, blank and malformed lines.
std::optional<Cookie> parseCookieLine(std::string_view line);
std::string cookieLine(const Cookie& cookie);

// Every cookie of a file's text, in file order.
std::vector<Cookie> parseCookies(std::string_view text);

// The cookies of a file's text that a request to `host` may send: those whose domain is
// the host or one of its parent domains. The other lines cost a look at their domain.
std::vector<Cookie> cookiesForHost(std::string_view text, std::string_view host);

bool expired(const Cookie& cookie, std::time_t now);

// True when a request to `scheme`://`host``path` would send the cookie (RFC 6265 domain
// and path matching; a secure cookie only over https; not expired).
bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host,
                   std::string_view path, std::time_t now);

// The matching cookies as "name=value; name=value", longer paths first.
std::string cookieHeader(const std::vector<Cookie>& cookies, std::string_view scheme,
                         std::string_view host, std::string_view path, std::time_t now);

// The cookie file as one read saw it, so that a merge soon after need not read it again:
// its bytes, and what tells that version of the file from any later one.
struct CookieFileText {
    struct Version {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Version&) const = default;
    };
    bool usable = false;  // the bytes are those of `version`
    bool missing = true;  // the read found no usable file: an empty file for the caller
    Version version;
    FileBytes bytes;
};

// Reads the file's cookies for `host` (all of them when `host` is empty). A missing file,
// or one of another user's, has none; false (with errno in `error`) when the file exists
// but cannot be read. `seen` (may be null) keeps what was read.
bool loadCookiesForHost(const std::string& path, std::string_view host,
                        std::vector<Cookie>& cookies, int* error = nullptr,
                        CookieFileText* seen = nullptr);

// The cookies a request to `host` may send: the file's (none when `file` is empty) with
// this process's changes not yet merged into it, and this process's session cookies,
// which win over a file cookie of the same key. False when the file exists but cannot be
// read. `fileKeys` (may be null) receives the keys of those that came from the file or
// wait to go there; `seen` (may be null) keeps what was read of the file.
bool storedCookiesForHost(const std::string& file, std::string_view host,
                          std::vector<Cookie>& cookies,
                          std::unordered_set<std::string>* fileKeys = nullptr,
                          CookieFileText* seen = nullptr);

// What a request changed: cookies set or replaced, and the keys of cookies removed.
struct CookieChanges {
    std::vector<Cookie> set;
    std::vector<Cookie> removed;
    bool empty() const { return set.empty() && removed.empty(); }
};

// Applies `changes`, after those of this process that wait for the file, to the file as it
// is now, under the file's lock: the line of a changed cookie is replaced or dropped, new
// cookies are appended, every other line stays as it was. The file is read once (not at
// all when `seen` still holds its version) and replaced atomically (a new file is the
// user's own, 0600). False when the lock, the read or the write failed: the file is then
// unchanged, and the changes wait in the process (sent by its requests as if they were in
// the file) for the next merge that gets the lock. The lock is waited for at most
// `lockWaitMs`; once a wait ran out, later merges only try it until one gets it, so a
// stuck holder costs a process one wait.
bool mergeIntoCookieFile(const std::string& path, const CookieChanges& changes,
                         int lockWaitMs = 2000, const CookieFileText* seen = nullptr);

// Whether changes of this process wait for the file at `path`.
bool cookieChangesWaiting(const std::string& path);

// The cookie file the cookie jar was pointed at; empty when none was set.
std::string cookieFileLocation();

// Session cookies (no expiry) of this process: kept here, never in the file.
class SessionCookies {
public:
    static SessionCookies& instance();
    // Those for `host` (all when empty), as cookiesForHost() chooses from a file.
    std::vector<Cookie> forHost(std::string_view host) const;
    void apply(const CookieChanges& changes);
    void clear();
};

}  // namespace sorn::platform::posix
