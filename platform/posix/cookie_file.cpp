#include "platform/posix/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/posix/lock_file.h"

namespace sorn::platform::posix {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view kHeader = "# Netscape HTTP Cookie File\n";

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool domainMatches(const Cookie& cookie, std::string_view host) {
    if (host == cookie.domain) return true;
    if (!cookie.includeSubdomains || host.size() <= cookie.domain.size()) return false;
    const size_t dot = host.size() - cookie.domain.size() - 1;
    return host[dot] == '.' && host.substr(dot + 1) == cookie.domain;
}

bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') requestPath = "/";
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

bool readWhole(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// Writes `text` to a new file in the folder of `path`, flushes it and renames it over
// `path`; on failure the new file is removed and `path` is untouched.
bool replaceAtomically(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // 0600
    if (fd < 0) return false;
    bool ok = true;
    const char* next = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        const ssize_t done = ::write(fd, next, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            ok = false;
            break;
        }
        next += done;
        left -= static_cast<size_t>(done);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Makes the folder of `path` and its missing parents (mode 0700).
void makeFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string folder = path.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return;
    makeFolderOf(folder);
    ::mkdir(folder.c_str(), 0700);
}

std::string lockNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<Cookie> parseCookieLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cookie cookie;
    if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    if (line.empty() || line.front() == '#' || line.find('\r') != std::string_view::npos)
        return std::nullopt;
    const std::vector<std::string_view> fields = splitTabs(line);
    if (fields.size() != 7) return std::nullopt;
    std::string_view domain = fields[0];
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty() || domain.front() == '#' || fields[2].empty() || fields[2].front() != '/')
        return std::nullopt;
    cookie.domain = lowered(domain);
    cookie.includeSubdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    const std::string_view expires = fields[4];
    const auto parsed =
        std::from_chars(expires.data(), expires.data() + expires.size(), cookie.expires);
    if (parsed.ec != std::errc() || parsed.ptr != expires.data() + expires.size())
        return std::nullopt;
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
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

CookieFile parseCookieFile(std::string_view text) {
    CookieFile file;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (std::optional<Cookie> cookie = parseCookieLine(line)) {
            file.cookies.push_back(std::move(*cookie));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool comment = !line.empty() && line.front() == '#' &&
                             line.substr(0, kHttpOnlyPrefix.size()) != kHttpOnlyPrefix;
        // A stray carriage return makes a line unreadable: it is not kept.
        if (!line.empty() && !comment && line.find('\r') == std::string_view::npos)
            file.otherLines.emplace_back(line);
    }
    return file;
}

std::string formatCookieFile(const CookieFile& file) {
    std::string text(kHeader);
    for (const Cookie& cookie : file.cookies) text += cookieLine(cookie) + "\n";
    for (const std::string& line : file.otherLines) text += line + "\n";
    return text;
}

bool expired(const Cookie& cookie, std::time_t now) {
    return cookie.expires != 0 && cookie.expires <= static_cast<int64_t>(now);
}

bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host,
                   std::string_view path, std::time_t now) {
    if (expired(cookie, now)) return false;
    if (cookie.secure && lowered(scheme) != "https") return false;
    return domainMatches(cookie, lowered(host)) && pathMatches(cookie.path, path);
}

std::string cookieHeader(const std::vector<Cookie>& cookies, std::string_view scheme,
                         std::string_view host, std::string_view path, std::time_t now) {
    std::vector<const Cookie*> matching;
    for (const Cookie& cookie : cookies)
        if (cookieMatches(cookie, scheme, host, path, now)) matching.push_back(&cookie);
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie* cookie : matching) {
        if (!header.empty()) header += "; ";
        if (!cookie->name.empty()) header += cookie->name + "=";
        header += cookie->value;
    }
    return header;
}

bool loadCookieFile(const std::string& path, CookieFile& file, int* error) {
    file = {};
    std::string text;
    int code = 0;
    if (!readWhole(path, text, code)) {
        if (code == ENOENT) return true;
        if (error) *error = code;
        return false;
    }
    file = parseCookieFile(text);
    return true;
}

CookieChanges cookieChanges(const std::vector<Cookie>& before, const std::vector<Cookie>& after) {
    CookieChanges changes;
    for (const Cookie& cookie : after)
        if (std::find(before.begin(), before.end(), cookie) == before.end())
            changes.set.push_back(cookie);
    for (const Cookie& cookie : before) {
        const bool kept = std::any_of(after.begin(), after.end(),
                                      [&](const Cookie& other) { return other.sameKey(cookie); });
        if (!kept) changes.removed.push_back(cookie);
    }
    return changes;
}

bool mergeIntoCookieFile(const std::string& path, const CookieChanges& changes, int lockWaitMs) {
    if (changes.empty()) return true;
    std::optional<LockFile> lock;
    if (LockFile::acquire(lockNameOf(path), lockWaitMs, lock) != LockFile::Outcome::Acquired)
        return false;
    CookieFile file;
    if (!loadCookieFile(path, file)) return false;
    auto& cookies = file.cookies;
    const auto keyIn = [](const std::vector<Cookie>& list) {
        return [&list](const Cookie& cookie) {
            return std::any_of(list.begin(), list.end(),
                               [&](const Cookie& other) { return other.sameKey(cookie); });
        };
    };
    std::erase_if(cookies, keyIn(changes.removed));
    std::erase_if(cookies, keyIn(changes.set));
    cookies.insert(cookies.end(), changes.set.begin(), changes.set.end());
    const std::time_t now = std::time(nullptr);
    std::erase_if(cookies, [now](const Cookie& cookie) { return expired(cookie, now); });
    makeFolderOf(path);
    return replaceAtomically(path, formatCookieFile(file));
}

}  // namespace sorn::platform::posix
