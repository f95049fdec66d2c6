/*
 * Carries stored cookies through the hops of one libcurl request. The constructor turns the cookie
 * engine on, prepare() must run before each hop to build its Cookie header from the loaded
 * cookies, and keep() runs after the hops to sort the engine's cookies into changes for the file
 * and for the process. The engine does not list a cookie that a server expired, so removedBy()
 * recognises those from the raw headers. With no cookie file set, the session does nothing.
 */
#include "platform/posix/curl_cookies.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/posix/ascii_text.h"
#include "platform/posix/curl_exchange.h"

namespace sorn::platform::posix {
namespace {

constexpr int kLockWaitMs = 2000;  // the file mutex's wait

}  // namespace

// Splits the header at semicolons: the first piece must hold "name=value", the rest are
// attributes. "sid=x; Max-Age=0" from host a.example with path "/app/login" yields name "sid",
// domain "a.example" and path "/app/". The value stays empty because a removal is matched by key
// alone.
std::optional<Cookie> removedBy(std::string_view header, const UrlParts& hop) {
    std::string_view rest = header;
    const size_t semicolon = rest.find(';');
    const std::string_view pair = rest.substr(0, semicolon);
    rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.path.clear();
    std::optional<bool> gone;  // Max-Age wins over Expires
    bool byMaxAge = false;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view attribute = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const size_t sign = attribute.find('=');
        const std::string name = lowered(trimmed(attribute.substr(0, sign)));
        const std::string value(sign == std::string_view::npos
                                    ? std::string_view()
                                    : trimmed(attribute.substr(sign + 1)));
        if (name == "max-age" && !value.empty()) {
            // Overwrites what an earlier Expires decided, while byMaxAge keeps a later one from
            // being looked at, so the order of the two does not matter. "3600" gives false, "0"
            // and "-1" give true.
            gone = value.front() == '-' || std::strtoll(value.c_str(), nullptr, 10) <= 0;
            byMaxAge = true;
        } else if (name == "expires" && !byMaxAge) {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            // curl_getdate() returns -1 for a date it cannot read; such an Expires decides
            // nothing.
            if (when != -1) gone = when <= std::time(nullptr);
        } else if (name == "domain" && !value.empty()) {
            std::string_view domain = value;
            while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
            cookie.domain = lowered(domain);
        } else if (name == "path" && !value.empty() && value.front() == '/') {
            cookie.path = value;
        }
    }
    if (!gone.value_or(false)) return std::nullopt;
    if (cookie.domain.empty()) cookie.domain = lowered(hop.host);
    if (cookie.path.empty()) {
        // No usable Path: the request path up to its last "/", kept as the engine keeps it.
        const size_t slash = hop.path.find_last_of('/');
        cookie.path = slash == std::string::npos ? "/" : hop.path.substr(0, slash + 1);
    }
    return cookie;
}

// The location is taken once, so a request keeps to one file even if the jar is pointed elsewhere
// meanwhile.
CookieSession::CookieSession(CURL* handle) : handle_(handle), file_(cookieFileLocation()) {
    if (file_.empty()) return;
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // the engine on, nothing read
}

void CookieSession::prepare(const UrlParts& hop, bool engineHolds) {
    if (file_.empty()) return;
    // A host counts as loaded even if its read failed, so a later hop to it does not try again.
    // Two hosts can share a parent-domain cookie; loadedKeys_ lets only the first copy in.
    if (loadedHosts_.insert(lowered(hop.host)).second) {
        std::vector<Cookie> found;
        if (storedCookiesForHost(file_, hop.host, found, &fileKeys_, &seen_))
            for (Cookie& cookie : found)
                if (loadedKeys_.insert(cookieKey(cookie)).second)
                    loaded_.push_back(std::move(cookie));
    }
    // Cookies the engine took in an earlier hop are its to send.
    std::unordered_set<std::string> engineKeys;
    if (engineHolds)
        for (const Cookie& cookie : engineCookies()) engineKeys.insert(cookieKey(cookie));
    std::vector<Cookie> sending;
    // A stored cookie whose key the engine also holds is left out, otherwise the server would get
    // both the old and the new value.
    for (const Cookie& cookie : loaded_)
        if (!engineKeys.count(cookieKey(cookie))) sending.push_back(cookie);
    header_ = cookieHeader(sending, hop.scheme, hop.host, hop.path, std::time(nullptr));
    // The null pointer clears the header of the hop before, which would otherwise go to this host
    // too.
    curl_easy_setopt(handle_, CURLOPT_COOKIE, header_.empty() ? nullptr : header_.c_str());
}

void CookieSession::keep(const Exchange& exchange) {
    if (file_.empty()) return;
    if (!exchange.cookiesSet) {
        // Changes an earlier request could not write go in now, if the lock can be had.
        if (cookieChangesWaiting(file_)) mergeIntoCookieFile(file_, {}, kLockWaitMs, &seen_);
        return;
    }
    const std::vector<Cookie>& removed = exchange.removed;
    CookieChanges toFile;
    CookieChanges toSession;
    const std::time_t now = std::time(nullptr);
    for (Cookie& cookie : engineCookies()) {
        if (expired(cookie, now)) continue;
        const std::string key = cookieKey(cookie);
        // Compares every field, so a cookie set again with only a new expiry still counts as
        // changed.
        const bool unchanged = loadedKeys_.count(key) &&
                               std::find(loaded_.begin(), loaded_.end(), cookie) != loaded_.end();
        if (unchanged) continue;
        if (cookie.expires != 0) {
            toFile.set.push_back(std::move(cookie));
            continue;
        }
        // A file cookie that became a session cookie must leave the file. The copy is made before
        // the next line moves the cookie away.
        if (fileKeys_.count(key)) toFile.removed.push_back(cookie);
        toSession.set.push_back(std::move(cookie));
    }
    for (const Cookie& cookie : removed) {
        const std::string key = cookieKey(cookie);
        // A removal matters only for a cookie this request had loaded. It goes to the session as
        // well, since a session cookie may cover a file cookie of the same key.
        if (!loadedKeys_.count(key)) continue;
        if (fileKeys_.count(key)) toFile.removed.push_back(cookie);
        toSession.removed.push_back(cookie);
    }
    SessionCookies::instance().apply(toSession);
    // The result can be ignored: changes that could not be written wait in the process for a later
    // merge.
    mergeIntoCookieFile(file_, toFile, kLockWaitMs, &seen_);
}

// The engine lists its cookies as lines in the cookie file's format, so the file's parser reads
// them. The list belongs to the caller and is freed here.
std::vector<Cookie> CookieSession::engineCookies() const {
    std::vector<Cookie> cookies;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list) != CURLE_OK) return cookies;
    for (curl_slist* item = list; item; item = item->next)
        if (std::optional<Cookie> cookie = parseCookieLine(item->data))
            cookies.push_back(std::move(*cookie));
    curl_slist_free_all(list);
    return cookies;
}

}  // namespace sorn::platform::posix
