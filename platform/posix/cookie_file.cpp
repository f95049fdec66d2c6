/*
 * Reads, queries and rewrites a tab-separated cookie file, and keeps two in-process stores beside
 * it: changes that still wait for the file, and session cookies. A lookup layers the three sources
 * by cookie key (domain, path, name), with waiting changes over the file and session cookies over
 * both. A merge takes the waiting changes, adds the new ones, acquires the lock file, reuses or
 * rereads the text and writes a replacement; a failure puts the changes back for the next merge.
 * Host comparisons need a lower-case host, so the lookup functions lower it first. Each store is
 * guarded by its own mutex.
 */
#include "platform/posix/cookie_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/posix/ascii_text.h"
#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/lock_file.h"

namespace sorn::platform::posix {
namespace {

// Starts with '#', so it has to be taken off before the test for comment lines; otherwise
// HTTP-only cookies would be skipped as comments.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kHeader = "# Netscape HTTP Cookie File\n";
constexpr size_t kWriteBlock = 64 * 1024;

// The seven fields of a cookie line, as views into it; false for anything else. Stops at
// the eighth field, so a line of many tabs costs no more than its length.
using Fields = std::array<std::string_view, 7>;
// Removes one trailing '\r', so a CRLF file parses once the '\n' is gone. The caller has to remove
// the '\n' first: a line still ending in "\r\n" is refused for the '\r' inside it. On success the
// views point into the caller's text and live no longer than it.
bool splitFields(std::string_view line, bool& httpOnly, Fields& fields) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    httpOnly = line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix;
    if (httpOnly) line.remove_prefix(kHttpOnlyPrefix.size());
    if (line.empty() || line.front() == '#' || line.find('\r') != std::string_view::npos)
        return false;
    size_t start = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t tab = line.find('\t', start);
        const bool last = i + 1 == fields.size();
        // The first six fields must end in a tab and the seventh must not, so both a missing field
        // and an extra one fail here.
        if ((tab == std::string_view::npos) != last) return false;
        fields[i] = line.substr(start, last ? std::string_view::npos : tab - start);
        start = tab + 1;
    }
    // Leading dots go, so ".example.com" and "example.com" give the same key. Whether subdomains
    // count comes from the second field, not from the dot.
    std::string_view& domain = fields[0];
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    return !domain.empty() && domain.front() != '#' && !fields[2].empty() &&
           fields[2].front() == '/';
}

// Fails only on the expiry: it must be a whole decimal number that fits the field, so an empty
// one, "12x" or an overflowing one gives no cookie. The flags are true only for the exact text
// "TRUE"; anything else reads as false.
std::optional<Cookie> cookieOf(bool httpOnly, const Fields& fields) {
    Cookie cookie;
    cookie.httpOnly = httpOnly;
    const std::string_view expires = fields[4];
    const auto parsed =
        std::from_chars(expires.data(), expires.data() + expires.size(), cookie.expires);
    if (parsed.ec != std::errc() || parsed.ptr != expires.data() + expires.size())
        return std::nullopt;
    cookie.domain = lowered(fields[0]);
    cookie.includeSubdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

// Must build the same text as cookieKey does for the parsed cookie, since rewriteCookieFile looks
// up lines by this key among changes keyed by the other. Only the domain is lowered; path and name
// keep their case.
std::string keyOf(const Fields& fields) {
    std::string key = lowered(fields[0]);
    key.append(1, '\t').append(fields[2]).append(1, '\t').append(fields[5]);
    return key;
}

// Calls `each` with every line of `text`, its line end included.
template <typename Each>
void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // A last line without '\n' is still passed on: "a\nb" gives "a\n" and then "b". The views
        // are contiguous and cover the text completely, which rewriteCookieFile relies on to copy
        // runs of lines.
        const size_t length = end == std::string_view::npos ? text.size() : end + 1;
        each(text.substr(0, length));
        text.remove_prefix(length);
    }
}

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// True when `domain` (a line's, any case) is `host` or one of its parent domains.
bool domainCovers(std::string_view domain, std::string_view host) {
    // An empty host accepts every domain; parseCookies uses this to get all cookies.
    if (host.empty()) return true;
    if (domain.size() > host.size()) return false;
    // `host` must be in lower case already, as only `domain` is lowered in the comparison.
    const std::string_view tail = host.substr(host.size() - domain.size());
    if (!equalsLowered(domain, tail)) {
        return false;
    }
    return domain.size() == host.size() || host[host.size() - domain.size() - 1] == '.';
}

// Stricter than domainCovers: a parent domain counts only when the cookie includes subdomains.
// Both sides are compared as they stand, so both must be in lower case.
bool domainMatches(const Cookie& cookie, std::string_view host) {
    if (host == cookie.domain) return true;
    if (!cookie.includeSubdomains || host.size() <= cookie.domain.size()) return false;
    const size_t dot = host.size() - cookie.domain.size() - 1;
    return host[dot] == '.' && host.substr(dot + 1) == cookie.domain;
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
    // A request path that is empty or does not start with '/' is treated as the root.
    if (requestPath.empty() || requestPath.front() != '/') requestPath = "/";
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    // A prefix counts only up to a path separator: "/app" matches "/app" and "/app/x" but not
    // "/apple", while "/app/" matches "/app/x" through its own final slash.
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

std::string lockNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects small pieces into blocks for the replacement; a large piece goes straight.
class BlockWriter {
public:
    // Keeps a reference to the replacement, which must outlive the writer.
    explicit BlockWriter(Replacement& target) : target_(target) { block_.reserve(kWriteBlock); }
    void add(std::string_view piece) {
        if (error_) return;
        // Flushing before a piece that does not fit keeps the output in order: a large piece
        // written directly can never overtake bytes still in the block.
        if (block_.size() + piece.size() > kWriteBlock) flush();
        if (piece.size() >= kWriteBlock) {
            if (!error_) error_ = target_.write(piece);
        } else {
            block_.append(piece);
        }
    }
    // Must be called before the commit: the last partial block is written only here. Returns the
    // first error met; after one, later pieces are dropped and nothing more is written.
    int finish() {
        flush();
        return error_;
    }

private:
    void flush() {
        if (!error_ && !block_.empty()) error_ = target_.write(block_);
        block_.clear();
    }
    Replacement& target_;
    std::string block_;
    int error_ = 0;
};

// The domain field of a line, without the HTTP-only mark and leading dots.
std::string_view lineDomain(std::string_view line) {
    // A line without a tab is returned whole, so a comment or malformed line may yield text that
    // is no domain. Callers use the result only as a quick filter and let splitFields decide.
    std::string_view domain = line.substr(0, line.find('\t'));
    if (domain.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix)
        domain.remove_prefix(kHttpOnlyPrefix.size());
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    return domain;
}

// A file that cannot be examined gives the default version, with `exists` not set. The change time
// is kept beside the modification time because a program can set the latter back.
CookieFileText::Version versionOf(const std::string& path) {
    CookieFileText::Version version;
    struct stat info {};
    if (fileSystem().stat(path, info) != 0) return version;
    version.exists = true;
    version.device = info.st_dev;
    version.inode = info.st_ino;
    version.size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    version.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    version.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    return version;
}

// Reads the file whole; the text is usable later as long as the file keeps its version.
ReadOutcome readCookieFile(const std::string& path, CookieFileText& text, int& error) {
    // The version is taken before and after the read. If they differ, the file changed meanwhile
    // and the text, though still returned, is not marked usable for a later merge. A missing file
    // is no failure: it sets `missing` and can be usable too.
    const CookieFileText::Version before = versionOf(path);
    const ReadOutcome outcome = readWholeFile(path, text.bytes, error);
    text.missing = outcome != ReadOutcome::Read;
    text.version = versionOf(path);
    text.usable = outcome != ReadOutcome::Failed && text.version == before;
    return outcome;
}

// `newer` after `older`: for each key, the change made last.
CookieChanges combined(const CookieChanges& older, const CookieChanges& newer) {
    if (older.empty()) return newer;
    // A newer change of either kind displaces an older one of either kind. If the older ones set A
    // and B and the newer ones remove A, the result sets B and removes A.
    std::unordered_set<std::string> keys;
    for (const Cookie& cookie : newer.set) keys.insert(cookieKey(cookie));
    for (const Cookie& cookie : newer.removed) keys.insert(cookieKey(cookie));
    CookieChanges both;
    for (const Cookie& cookie : older.set)
        if (!keys.count(cookieKey(cookie))) both.set.push_back(cookie);
    for (const Cookie& cookie : older.removed)
        if (!keys.count(cookieKey(cookie))) both.removed.push_back(cookie);
    both.set.insert(both.set.end(), newer.set.begin(), newer.set.end());
    both.removed.insert(both.removed.end(), newer.removed.begin(), newer.removed.end());
    return both;
}

// The changes of this process that wait for their file, because its lock was busy or the
// merge failed; and whether the last wait for the lock ran out.
struct Waiting {
    CookieChanges changes;
    bool lockBusy = false;
};

// Keyed by the path as given, so two spellings of one file's path have separate entries.
struct WaitingStore {
    std::mutex lock;
    std::unordered_map<std::string, Waiting> files;
};

WaitingStore& waitingStore() {
    static WaitingStore store;
    return store;
}

// Takes the waiting changes of `path` out for one merge.
Waiting takeWaiting(const std::string& path) {
    WaitingStore& store = waitingStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const auto found = store.files.find(path);
    if (found == store.files.end()) return {};
    // The entry is gone after this, its `lockBusy` mark included, so a merge that fails must hand
    // the changes to putBackWaiting or they are lost.
    Waiting taken = std::move(found->second);
    store.files.erase(found);
    return taken;
}

// Puts back what a merge could not write, before what others left meanwhile.
void putBackWaiting(const std::string& path, const CookieChanges& changes, bool lockBusy) {
    WaitingStore& store = waitingStore();
    std::lock_guard<std::mutex> hold(store.lock);
    Waiting& waiting = store.files[path];
    // Whatever is in the store now arrived after takeWaiting, so it is the newer side and wins for
    // a key in both.
    waiting.changes = combined(changes, waiting.changes);
    waiting.lockBusy = waiting.lockBusy || lockBusy;
}

// Returns a copy, so the caller can work through the changes without holding the store's lock.
CookieChanges waitingChanges(const std::string& path) {
    WaitingStore& store = waitingStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const auto found = store.files.find(path);
    return found == store.files.end() ? CookieChanges{} : found->second.changes;
}

}  // namespace

bool cookieChangesWaiting(const std::string& path) {
    WaitingStore& store = waitingStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const auto found = store.files.find(path);
    return found != store.files.end() && !found->second.changes.empty();
}

// Uses the domain as it stands, so it must be in lower case without leading dots, as cookieOf and
// splitFields leave it; otherwise the key misses the one keyOf makes from the file's line. The
// tabs cannot occur inside a parsed field, which keeps keys unambiguous.
std::string cookieKey(const Cookie& cookie) {
    return cookie.domain + '\t' + cookie.path + '\t' + cookie.name;
}

// Expects a line without its '\n', which would otherwise end up in the value.
std::optional<Cookie> parseCookieLine(std::string_view line) {
    bool httpOnly = false;
    Fields fields;
    if (!splitFields(line, httpOnly, fields)) return std::nullopt;
    return cookieOf(httpOnly, fields);
}

std::string cookieLine(const Cookie& cookie) {
    std::string line;
    if (cookie.httpOnly) line += kHttpOnlyPrefix;
    if (cookie.includeSubdomains) line += '.';
    line += cookie.domain;
    line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

std::vector<Cookie> parseCookies(std::string_view text) {
    return cookiesForHost(text, {});
}

// A preselection by domain only: a parent domain's cookie is returned even if it excludes
// subdomains, and expiry, path and scheme are not looked at. cookieMatches makes those decisions.
// Malformed lines are skipped and cookies stay in file order.
std::vector<Cookie> cookiesForHost(std::string_view text, std::string_view host) {
    const std::string wanted = lowered(host);
    std::vector<Cookie> cookies;
    forEachLine(text, [&](std::string_view line) {
        line = withoutLineEnd(line);
        // The domain alone decides whether the rest of the line is looked at.
        const std::string_view domain = lineDomain(line);
        if (domain.empty() || !domainCovers(domain, wanted)) return;
        if (std::optional<Cookie> cookie = parseCookieLine(line))
            cookies.push_back(std::move(*cookie));
    });
    return cookies;
}

// An expiry of 0 marks a cookie without an end time. The limit itself counts as expired: with
// expiry 100, a cookie is live at 99 and expired at 100.
bool expired(const Cookie& cookie, std::time_t now) {
    return cookie.expires != 0 && cookie.expires <= static_cast<int64_t>(now);
}

// Scheme and host may come in any case, as they are lowered here; the path is compared with its
// case.
bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host,
                   std::string_view path, std::time_t now) {
    if (expired(cookie, now)) return false;
    if (cookie.secure && lowered(scheme) != "https") return false;
    return domainMatches(cookie, lowered(host)) && pathMatches(cookie.path, path);
}

std::string cookieHeader(const std::vector<Cookie>& cookies, std::string_view scheme,
                         std::string_view host, std::string_view path, std::time_t now) {
    // Pointers into `cookies`, valid because that vector is not changed during the call.
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies)
        if (cookieMatches(cookie, scheme, host, path, now)) matching.push_back(&cookie);
    // Longer paths come first, and the stable sort keeps the given order for equal lengths. With
    // a=1 for "/" and b=2 for "/app", a request for "/app/x" gets "b=2; a=1".
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty()) header += "; ";
        // A cookie without a name is sent as its bare value, with no '='.
        if (!cookie->name.empty()) header += cookie->name + "=";
        header += cookie->value;
    }
    return header;
}

bool loadCookiesForHost(const std::string& path, std::string_view host,
                        std::vector<Cookie>& cookies, int* error, CookieFileText* seen) {
    cookies.clear();
    CookieFileText local;
    // With `seen`, the text goes to the caller, who can pass it to mergeIntoCookieFile and spare a
    // second read while the file keeps its version.
    CookieFileText& text = seen ? *seen : local;
    int code = 0;
    if (readCookieFile(path, text, code) == ReadOutcome::Failed) {
        if (error) *error = code;
        return false;
    }
    // A missing file counts as success with no cookies. `error` is set only on failure.
    if (!text.missing) cookies = cookiesForHost(text.bytes.view(), host);
    return true;
}

bool storedCookiesForHost(const std::string& file, std::string_view host,
                          std::vector<Cookie>& cookies, std::unordered_set<std::string>* fileKeys,
                          CookieFileText* seen) {
    cookies.clear();
    // An empty `file` means there is no cookie file, and the result comes from the session cookies
    // alone.
    if (!file.empty() && !loadCookiesForHost(file, host, cookies, nullptr, seen)) return false;
    if (!file.empty()) {
        // Changes that wait for the file count as made.
        const CookieChanges waiting = waitingChanges(file);
        if (!waiting.empty()) {
            std::unordered_set<std::string> changed;
            for (const Cookie& cookie : waiting.set) changed.insert(cookieKey(cookie));
            for (const Cookie& cookie : waiting.removed) changed.insert(cookieKey(cookie));
            // The file's cookies with a waiting change go first, whether set or removed; the set
            // ones then come back with their new content if they cover the host.
            std::erase_if(cookies,
                          [&](const Cookie& cookie) { return changed.count(cookieKey(cookie)); });
            const std::string wanted = lowered(host);
            for (const Cookie& cookie : waiting.set)
                if (domainCovers(cookie.domain, wanted)) cookies.push_back(cookie);
        }
    }
    // Collected before the session cookies join, so the set names just the cookies held in the
    // file or waiting for it. Keys already in the set stay.
    if (fileKeys)
        for (const Cookie& cookie : cookies) fileKeys->insert(cookieKey(cookie));
    std::vector<Cookie> session = SessionCookies::instance().forHost(host);
    if (session.empty()) return true;
    std::unordered_set<std::string> keys;
    for (const Cookie& cookie : session) keys.insert(cookieKey(cookie));
    // A session cookie hides a stored one with the same key, so no key is sent from both sources.
    std::erase_if(cookies, [&](const Cookie& cookie) { return keys.count(cookieKey(cookie)); });
    cookies.insert(cookies.end(), std::make_move_iterator(session.begin()),
                   std::make_move_iterator(session.end()));
    return true;
}

namespace {

// Writes the file's new version: `text` with the lines of changed cookies replaced or
// dropped and new cookies appended. Unchanged lines go out in whole runs.
bool rewriteCookieFile(const std::string& path, std::string_view text,
                       const CookieChanges& changes) {
    // The change of each key: the cookie it becomes, or null when it goes.
    std::unordered_map<std::string, const Cookie*> changed;
    // Removals go in first, so a key that is in both lists ends up set. The pointers refer to
    // `changes.set`, which must stay unchanged until the end.
    for (const Cookie& cookie : changes.removed) changed[cookieKey(cookie)] = nullptr;
    for (const Cookie& cookie : changes.set) changed[cookieKey(cookie)] = &cookie;
    // Only a line of one of these domains is looked at beyond its first field.
    std::vector<std::string> domains;
    // The text before a key's first tab is its domain. Checking lines against this short list
    // avoids splitting and building a key for lines of other domains.
    for (const auto& [key, cookie] : changed) {
        std::string domain = key.substr(0, key.find('\t'));
        if (std::find(domains.begin(), domains.end(), domain) == domains.end())
            domains.push_back(std::move(domain));
    }
    // Keys whose new line is already out. If the file has several lines for one key, the first is
    // replaced and the rest are dropped; the final loop then appends just the keys not found here.
    std::unordered_set<std::string> written;

    std::optional<Replacement> replacement;
    ReplaceOptions options;
    options.makeFolders = true;
    options.privateFolder = true;
    if (Replacement::begin(path, options, replacement) != 0) return false;
    BlockWriter out(*replacement);
    const char* run = text.data();  // the start of the lines that stay as they are
    forEachLine(text, [&](std::string_view line) {
        const std::string_view domain = lineDomain(line);
        if (std::none_of(domains.begin(), domains.end(),
                         [&](const std::string& wanted) { return equalsLowered(domain, wanted); }))
            return;
        bool httpOnly = false;
        Fields fields;
        if (!splitFields(withoutLineEnd(line), httpOnly, fields)) return;
        std::string key = keyOf(fields);
        const auto found = changed.find(key);
        if (found == changed.end()) return;
        // Writes the untouched lines before this one and moves the run past it. With three lines
        // of 10 bytes and the second changed, bytes 0 to 10 go out, then the new line, and `run`
        // moves to 20; the last 10 bytes follow after the loop.
        out.add(std::string_view(run, static_cast<size_t>(line.data() - run)));
        run = line.data() + line.size();
        // For a removed cookie the pointer is null and nothing is written, which drops the line.
        if (found->second && written.insert(std::move(key)).second)
            out.add(cookieLine(*found->second) + "\n");
    });
    out.add(std::string_view(run, static_cast<size_t>(text.data() + text.size() - run)));
    // Without this, the first appended cookie would continue a last line that has no line end.
    if (!text.empty() && text.back() != '\n') out.add("\n");
    for (const Cookie& cookie : changes.set)
        if (written.insert(cookieKey(cookie)).second) out.add(cookieLine(cookie) + "\n");
    // Flushes the last block and checks for write errors before the commit, so an incomplete text
    // never becomes the file's new version.
    if (out.finish() != 0) return false;
    return replacement->commit() == 0;
}

}  // namespace

// Returns true when the changes are written or there were none. On false, the changes wait in
// memory under `path` and are tried again by the next merge for it, so the caller need not pass
// them again.
bool mergeIntoCookieFile(const std::string& path, const CookieChanges& changes, int lockWaitMs,
                         const CookieFileText* seen) {
    const Waiting waiting = takeWaiting(path);
    const CookieChanges all = combined(waiting.changes, changes);
    if (all.empty()) return true;
    std::optional<LockFile> lock;
    // After a wait that ran out, the next attempt does not wait at all, so a lock that stays busy
    // does not delay each call by `lockWaitMs`. The mark disappears with the entry once a merge
    // succeeds.
    const LockFile::Outcome locked = LockFile::acquire(LockFile::Request{lockNameOf(path), path},
                                                       waiting.lockBusy ? 0 : lockWaitMs, lock);
    if (locked != LockFile::Outcome::Acquired) {
        putBackWaiting(path, all, locked == LockFile::Outcome::TimedOut || waiting.lockBusy);
        return false;
    }
    // The text read before the lock still counts when the file kept its version.
    CookieFileText read;
    const CookieFileText* text = seen;
    // Compared only after the lock is acquired: before it, another process that takes the same
    // lock could still replace the file between the check and the rewrite, and its changes would
    // be overwritten.
    if (!text || !text->usable || versionOf(path) != text->version) {
        int error = 0;
        if (readCookieFile(path, read, error) == ReadOutcome::Failed) {
            putBackWaiting(path, all, false);
            return false;
        }
        text = &read;
    }
    // A missing file starts from the header line, which has no cookie fields and is therefore
    // copied through as an unchanged run.
    if (!rewriteCookieFile(path, text->missing ? kHeader : text->bytes.view(), all)) {
        putBackWaiting(path, all, false);
        return false;
    }
    return true;
}

namespace {

// Keyed by cookieKey, so there is one cookie per domain, path and name. It lives in memory only
// and ends with the process.
struct SessionStore {
    mutable std::mutex lock;
    std::unordered_map<std::string, Cookie> cookies;
};

SessionStore& sessionStore() {
    static SessionStore store;
    return store;
}

}  // namespace

SessionCookies& SessionCookies::instance() {
    static SessionCookies cookies;
    return cookies;
}

// Returns copies, made under the lock, in no fixed order. Like cookiesForHost it selects by domain
// only, and an empty host gives all cookies.
std::vector<Cookie> SessionCookies::forHost(std::string_view host) const {
    const std::string wanted = lowered(host);
    SessionStore& store = sessionStore();
    std::vector<Cookie> found;
    std::lock_guard<std::mutex> hold(store.lock);
    for (const auto& [key, cookie] : store.cookies)
        if (domainCovers(cookie.domain, wanted)) found.push_back(cookie);
    return found;
}

void SessionCookies::apply(const CookieChanges& changes) {
    SessionStore& store = sessionStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Removals come before settings, so a key in both lists stays set, as in rewriteCookieFile.
    for (const Cookie& cookie : changes.removed) store.cookies.erase(cookieKey(cookie));
    for (const Cookie& cookie : changes.set) store.cookies[cookieKey(cookie)] = cookie;
}

// Empties the session cookies alone; changes waiting for a file stay.
void SessionCookies::clear() {
    SessionStore& store = sessionStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.cookies.clear();
}

}  // namespace sorn::platform::posix
