// The Netscape cookie file: reading and writing lines, matching requests, merging.
#include "platform/posix/cookie_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/cookie_jar.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/needs_root.h"

namespace sorn::platform::posix {
namespace {

// A fixed present for the matching tests, so that their results do not depend on the clock of the
// machine.
constexpr std::time_t kNow = 1'700'000'000;

// The parameters follow the order of the fields in a line of the file. An expiry of 0 makes a
// session cookie, and httpOnly keeps its default.
Cookie cookie(std::string domain, bool subdomains, std::string path, bool secure, int64_t expires,
              std::string name = "n", std::string value = "v") {
    Cookie c;
    c.domain = std::move(domain);
    c.includeSubdomains = subdomains;
    c.path = std::move(path);
    c.secure = secure;
    c.expires = expires;
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

// What is parsed must be written back byte for byte, including the leading dot of a domain with
// subdomains, the #HttpOnly_ prefix, spaces in a value and an empty value.
TEST(CookieFile, LinesReadAndWrittenBack) {
    const char* lines[] = {
        "example.com\tFALSE\t/\tFALSE\t0\tsession\tv",
        ".example.com\tTRUE\t/a\tTRUE\t1800000000\tn\tvalue with spaces",
        "#HttpOnly_host.test\tFALSE\t/\tFALSE\t0\th\t",
    };
    for (const char* line : lines) {
        const std::optional<Cookie> parsed = parseCookieLine(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(cookieLine(*parsed), line);
    }
    // This line is not kept as it stands: the prefix becomes a flag, the dot is dropped, the
    // domain goes to lower case, and the carriage return of a CRLF file is accepted.
    const auto mixed = parseCookieLine("#HttpOnly_.Example.COM\tTRUE\t/\tFALSE\t5\tn\tv\r");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->domain, "example.com");
    EXPECT_TRUE(mixed->httpOnly);
    EXPECT_EQ(mixed->expires, 5);
    // All leading dots are stripped, not just the first.
    const auto dots = parseCookieLine("..a.test\tFALSE\t/\tFALSE\t0\tn\tv");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->domain, "a.test");
}

// The lines break different rules: too few fields or one too many, an expiry that is no number, a
// path without a leading slash, an empty domain, and two carriage returns at the end where one is
// accepted.
TEST(CookieFile, CommentsAndMalformedLinesAreNoCookies) {
    for (const char* line :
         {"", "# Netscape HTTP Cookie File", "a\tb\tc", "x.test\tFALSE\t/\tFALSE\tsoon\tn\tv",
          "x.test\tFALSE\tnoslash\tFALSE\t0\tn\tv", "\tFALSE\t/\tFALSE\t0\tn\tv",
          "x\tFALSE\t/\tFALSE\t0\tn\tv\textra",
          ".#x\tFALSE\t/\tFALSE\t0\tn\tv",  // would read back as a comment
          "x.test\tFALSE\t/\tFALSE\t0\tn\tv\r\r"})
        EXPECT_FALSE(parseCookieLine(line)) << line;
}

TEST(CookieFile, OnlyTheDomainOfOtherHostsIsLookedAt) {
    const std::string text =
        "# comment\n"
        "a.test\tFALSE\t/\tFALSE\t0\tparent\t1\n"
        ".w.a.test\tTRUE\t/\tFALSE\t0\tsame\t2\r\n"
        "#HttpOnly_W.A.TEST\tFALSE\t/\tFALSE\t0\tupper\t3\n"
        "x.w.a.test\tFALSE\t/\tFALSE\t0\tchild\t4\n"
        "ba.test\tFALSE\t/\tFALSE\t0\tnotondot\t5\n"
        "test\tFALSE\t/\tFALSE\t0\ttld\t6";
    std::vector<std::string> names;
    for (const Cookie& c : cookiesForHost(text, "w.a.test")) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"parent", "same", "upper", "tld"}));
    // Unfiltered, the text gives six cookies: the comment is skipped, and the last line counts
    // although it has no line end.
    EXPECT_EQ(parseCookies(text).size(), 6u);
    // A line of tabs is refused after its eighth field, whatever its length.
    EXPECT_TRUE(cookiesForHost("w.a.test" + std::string(1 << 20, '\t'), "w.a.test").empty());
}

// Each row is one request against one cookie, and rows that belong together differ in a single
// point, so a failure shows which rule broke: host, subdomain flag, path, scheme or expiry.
TEST(CookieFile, Matching) {
    struct Case {
        const char* what;
        Cookie cookie;
        const char* scheme;
        const char* host;
        const char* path;
        bool matches;
    };
    // Two boundaries matter here. A path prefix must end at a slash, so /docs covers /docs/x but
    // not /docsx. A cookie is gone in the very second of its expiry, so kNow is refused and kNow +
    // 1 matches, while 0 does not expire.
    const Case cases[] = {
        {"exact host", cookie("a.test", false, "/", false, 0), "http", "a.test", "/", true},
        {"host case", cookie("a.test", false, "/", false, 0), "http", "A.Test", "/x", true},
        {"host-only, subdomain", cookie("a.test", false, "/", false, 0), "http", "w.a.test", "/",
         false},
        {"domain, subdomain", cookie("a.test", true, "/", false, 0), "http", "w.a.test", "/", true},
        {"domain, the domain", cookie("a.test", true, "/", false, 0), "http", "a.test", "/", true},
        {"suffix not on a dot", cookie("a.test", true, "/", false, 0), "http", "ba.test", "/",
         false},
        {"other host", cookie("a.test", true, "/", false, 0), "http", "b.test", "/", false},
        {"path prefix at slash", cookie("a.test", false, "/docs", false, 0), "http", "a.test",
         "/docs/x", true},
        {"path equal", cookie("a.test", false, "/docs", false, 0), "http", "a.test", "/docs", true},
        {"path not at slash", cookie("a.test", false, "/docs", false, 0), "http", "a.test",
         "/docsx", false},
        {"path ending in slash", cookie("a.test", false, "/docs/", false, 0), "http", "a.test",
         "/docs/x", true},
        {"shorter request path", cookie("a.test", false, "/docs", false, 0), "http", "a.test", "/",
         false},
        {"empty request path", cookie("a.test", false, "/", false, 0), "http", "a.test", "", true},
        {"secure over http", cookie("a.test", false, "/", true, 0), "http", "a.test", "/", false},
        {"secure over https", cookie("a.test", false, "/", true, 0), "HTTPS", "a.test", "/", true},
        {"expired", cookie("a.test", false, "/", false, kNow), "http", "a.test", "/", false},
        {"not yet expired", cookie("a.test", false, "/", false, kNow + 1), "http", "a.test", "/",
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cookieMatches(c.cookie, c.scheme, c.host, c.path, kNow), c.matches) << c.what;
}

// The cookie for /docs/ goes ahead of those for / although it is listed second; cookies with
// equally long paths keep their order. One without a name is written as its bare value, with no
// equals sign.
TEST(CookieFile, HeaderPutsLongerPathsFirst) {
    const std::vector<Cookie> cookies = {
        cookie("a.test", false, "/", false, 0, "root", "1"),
        cookie("a.test", false, "/docs/", false, 0, "deep", "2"),
        cookie("b.test", false, "/", false, 0, "other", "3"),
        cookie("a.test", false, "/", false, 0, "", "bare"),
    };
    EXPECT_EQ(cookieHeader(cookies, "http", "a.test", "/docs/x", kNow), "deep=2; root=1; bare");
    EXPECT_EQ(cookieHeader(cookies, "http", "c.test", "/", kNow), "");
}

// Lines a merge must keep byte for byte although no cookie engine would write them so.
constexpr const char* kForeignLines =
    "# a comment of the user's\n"
    "a.test\tFALSE\t/\tFALSE\t1800000000\t__Secure-x\tnot secure\n"
    ".a.test\tTRUE\t/\tFALSE\t1800000000\t__Host-y\twith a domain\n"
    "a.test\tFALSE\t/\tFALSE\t1800000000\t\tnameless\n"
    "a.test\tFALSE\t/\tFALSE\t5\texpired\tlong ago\n"
    "b.test\tFALSE\t/\tFALSE\t1800000000\tcrlf\tline\r\n"
    "not a cookie line\n"
    "\n";

// One merge replaces a cookie, appends one and removes one, and the expected text is the old text
// with just those three edits, so a change to any other line shows up.
TEST(CookieFile, MergeRewritesOnlyTheChangedCookies) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    // The last line has no line end: a merge that appended without adding one would run two
    // cookies together.
    const std::string before = std::string(kForeignLines) +
                               "a.test\tFALSE\t/\tFALSE\t1800000000\tchanged\told\n" +
                               "z.test\tFALSE\t/\tFALSE\t1800000000\tlast\tno line end";
    test::writeFile(path, before);
    CookieChanges changes;
    changes.set = {cookie("a.test", false, "/", false, 1900000000, "changed", "new"),
                   cookie("a.test", false, "/", false, 1900000000, "added", "1")};
    // This differs from the stored line in value and expiry and must still remove it, since
    // domain, path and name decide which cookie is meant.
    changes.removed = {cookie("b.test", false, "/", false, 0, "crlf")};
    ASSERT_TRUE(mergeIntoCookieFile(path, changes));
    std::string expected = before;
    // The line goes together with its CRLF, so no empty line is left behind.
    expected.replace(expected.find("b.test"),
                     std::string("b.test\tFALSE\t/\tFALSE\t1800000000\tcrlf\tline\r\n").size(), "");
    // 22 is the length of the old text, 10 + 1 + 7 + 1 + 3 characters. The changed cookie keeps
    // its place in the file.
    expected.replace(expected.find("1800000000\tchanged\told"), 22, "1900000000\tchanged\tnew");
    expected += "\na.test\tFALSE\t/\tFALSE\t1900000000\tadded\t1\n";
    EXPECT_EQ(test::readFile(path), expected);

    // Nothing changed: nothing is written, not even a header.
    ASSERT_TRUE(mergeIntoCookieFile(path, {}));
    EXPECT_EQ(test::readFile(path), expected);
    // A new file starts with the header line and takes the cookies in the order given; the removal
    // finds nothing and does no harm.
    const std::string fresh = dir.file("sub/new.txt");
    ASSERT_TRUE(mergeIntoCookieFile(fresh, changes));
    EXPECT_EQ(test::readFile(fresh),
              "# Netscape HTTP Cookie File\n"
              "a.test\tFALSE\t/\tFALSE\t1900000000\tchanged\tnew\n"
              "a.test\tFALSE\t/\tFALSE\t1900000000\tadded\t1\n");
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // Cookies can hold logins, so nobody but the owner may read the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Eight threads make ten merges each, all with different names, into one file. A merge that
// started from a state older than the last one written would drop the other's cookie, and fewer
// than 80 would be left.
TEST(CookieFile, ConcurrentMergesKeepEveryCookie) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                CookieChanges changes;
                changes.set.push_back(cookie("a.test", false, "/", false, 1900000000,
                                             "t" + std::to_string(t) + "_" + std::to_string(i)));
                EXPECT_TRUE(mergeIntoCookieFile(path, changes, 10000));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<Cookie> merged;
    ASSERT_TRUE(loadCookiesForHost(path, {}, merged));
    EXPECT_EQ(merged.size(), 80u);
}

TEST(CookieFile, MissingFileIsEmptyAndAFolderCannotBeRead) {
    test::TempDir dir;
    // Starts with a cookie in it, to show that loading replaces what the vector held instead of
    // adding to it.
    std::vector<Cookie> cookies{cookie("a.test", false, "/", false, 0)};
    // A missing file is a success with no cookies, so callers can tell an empty store from one
    // that cannot be read.
    EXPECT_TRUE(loadCookiesForHost(dir.file("none.txt"), "a.test", cookies));
    EXPECT_TRUE(cookies.empty());
    EXPECT_FALSE(loadCookiesForHost(dir.path(), "a.test", cookies));
}

TEST(CookieFile, SessionCookiesStayInTheProcessAndWinOverTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    test::writeFile(path,
                    "a.test\tFALSE\t/\tFALSE\t1900000000\tn\tfile\n"
                    "a.test\tFALSE\t/\tFALSE\t1900000000\tm\tfile\n");
    // The session cookies are one object for the whole process, so they are cleared here and at
    // the end to keep tests in the same run apart.
    SessionCookies& session = SessionCookies::instance();
    session.clear();
    CookieChanges changes;
    changes.set = {cookie("a.test", false, "/", false, 0, "n", "session"),
                   cookie("b.test", false, "/", false, 0, "o", "elsewhere")};
    session.apply(changes);
    std::vector<Cookie> cookies;
    std::unordered_set<std::string> fileKeys;
    ASSERT_TRUE(storedCookiesForHost(path, "a.test", cookies, &fileKeys));
    // Both places hold an n for the same domain and path, and the session's value is the one sent.
    // It comes after the file's remaining cookies, and the one for b.test stays out.
    EXPECT_EQ(cookieHeader(cookies, "http", "a.test", "/", kNow), "m=file; n=session");
    // The keys are those of the cookies in the file, n and m, so n counts even though the
    // session's value hides it.
    EXPECT_EQ(fileKeys.size(), 2u);
    changes.set.clear();
    changes.removed = {cookie("a.test", false, "/", false, 0, "n")};
    // Removing the session's n uncovers the one in the file, which was never touched, and the
    // file's own order is back.
    session.apply(changes);
    ASSERT_TRUE(storedCookiesForHost(path, "a.test", cookies));
    EXPECT_EQ(cookieHeader(cookies, "http", "a.test", "/", kNow), "n=file; m=file");
    session.clear();
}

// A cookie file planted by another user in a folder open to everyone is never read, and
// the user's next merge replaces it with a file of the user's own. The merge's lock is in
// the runtime folder found once per process: this runs in a process of its own, as ctest
// runs every test.
TEST(CookieFile, AnotherUsersFileIsIgnoredAndReplaced) {
    SORN_NEEDS_ROOT("act as two users");
    const std::vector<uid_t> ids = test::unusedIds(2);
    ASSERT_EQ(ids.size(), 2u);
    const uid_t kVictim = ids[0];
    const uid_t kAttacker = ids[1];
    test::TempDir dir;
    // In a sticky folder the system would not let the victim replace a file that belongs to
    // someone else.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // open to everyone, not sticky
    const std::string path = dir.file("cookies.txt");
    test::writeFile(path, "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\tsession\tattacker\n");
    ASSERT_EQ(::chown(path.c_str(), kAttacker, kAttacker), 0);
    // Everyone may read the planted file, so permissions alone would not keep the victim from
    // loading it; only its owner gives it away.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string runtime = dir.file("run");  // the victim's, for the merge's lock
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), kVictim, kVictim), 0);
    // A change of user holds for the whole process, so a child makes it and the parent stays root
    // to look at the result.
    const pid_t victim = ::fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        // The child leaves through _Exit on each path, because returning would let a second copy
        // of the test runner go on.
        if (!test::becomeUser(kVictim)) std::_Exit(1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::vector<Cookie> cookies;
        // The foreign file has to count as an empty store: a failure would be as wrong here as its
        // cookie.
        if (!storedCookiesForHost(path, "127.0.0.1", cookies) || !cookies.empty()) std::_Exit(2);
        CookieChanges changes;
        changes.set = {cookie("127.0.0.1", false, "/", false, 1900000000, "own", "1")};
        std::_Exit(mergeIntoCookieFile(path, changes) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(victim, &status, 0), victim);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no second user, 2: read, 3: not replaced";
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link left there would not pass for the file it
    // points to.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    // The victim cannot change the owner of another user's file, so this owner shows that a new
    // file took its place.
    EXPECT_EQ(info.st_uid, kVictim);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The planted cookie is gone too: the merge started afresh and carried nothing over.
    EXPECT_EQ(test::readFile(path),
              "# Netscape HTTP Cookie File\n"
              "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\town\t1\n");
}

TEST(CookieJar, CookiesForAUrl) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    test::writeFile(
        path, cookieLine(cookie("www.site.test", false, "/", false, 0, "UserPreferences", "1|2")) +
                  "\n" + cookieLine(cookie("site.test", true, "/", true, 0, "secret", "s")));
    // The jar outlives this test, so its location is set once more at the end instead of still
    // naming a file in the temporary folder.
    CookieJar& jar = CookieJar::real();
    jar.setLocation(path);
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), "UserPreferences=1|2");
    EXPECT_EQ(jar.cookiesFor("https://www.site.test/a"), "UserPreferences=1|2; secret=s");
    EXPECT_EQ(jar.cookiesFor("http://other.test/"), "");
    EXPECT_EQ(jar.cookiesFor("http://"), std::nullopt);
    // A missing file gives the empty string of a jar without cookies, not the nullopt of a failed
    // read.
    jar.setLocation(dir.file("missing.txt"));
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), "");
    jar.setLocation(dir.path());  // a folder cannot be read as a file
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), std::nullopt);
    jar.setLocation({});
}

}  // namespace
}  // namespace sorn::platform::posix
