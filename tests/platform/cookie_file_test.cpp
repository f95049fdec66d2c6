// The Netscape cookie file: reading and writing lines, matching requests, merging.
#include "platform/posix/cookie_file.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/cookie_jar.h"
#include "support/temp_dir.h"

namespace sorn::platform::posix {
namespace {

constexpr std::time_t kNow = 1'700'000'000;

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
    const auto mixed = parseCookieLine("#HttpOnly_.Example.COM\tTRUE\t/\tFALSE\t5\tn\tv\r");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->domain, "example.com");
    EXPECT_TRUE(mixed->httpOnly);
    EXPECT_EQ(mixed->expires, 5);
    const auto dots = parseCookieLine("..a.test\tFALSE\t/\tFALSE\t0\tn\tv");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->domain, "a.test");
}

TEST(CookieFile, CommentsAndMalformedLinesAreNoCookies) {
    for (const char* line :
         {"", "# Netscape HTTP Cookie File", "a\tb\tc", "x.test\tFALSE\t/\tFALSE\tsoon\tn\tv",
          "x.test\tFALSE\tnoslash\tFALSE\t0\tn\tv", "\tFALSE\t/\tFALSE\t0\tn\tv",
          "x\tFALSE\t/\tFALSE\t0\tn\tv\textra",
          ".#x\tFALSE\t/\tFALSE\t0\tn\tv",  // would read back as a comment
          "x.test\tFALSE\t/\tFALSE\t0\tn\tv\r\r"})
        EXPECT_FALSE(parseCookieLine(line)) << line;
}

TEST(CookieFile, UnknownLinesSurviveARewrite) {
    const std::string text = "# comment\nx.test\tFALSE\t/\tFALSE\t0\tn\tv\nnot a cookie line\n\n";
    const CookieFile file = parseCookieFile(text);
    ASSERT_EQ(file.cookies.size(), 1u);
    EXPECT_EQ(file.otherLines, std::vector<std::string>{"not a cookie line"});
    EXPECT_EQ(formatCookieFile(file),
              "# Netscape HTTP Cookie File\nx.test\tFALSE\t/\tFALSE\t0\tn\tv\nnot a cookie line\n");
}

TEST(CookieFile, Matching) {
    struct Case {
        const char* what;
        Cookie cookie;
        const char* scheme;
        const char* host;
        const char* path;
        bool matches;
    };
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

TEST(CookieFile, ChangesAndMerge) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    const Cookie kept = cookie("a.test", false, "/", false, 0, "kept", "1");
    const Cookie changed = cookie("a.test", false, "/", false, 0, "changed", "old");
    const Cookie gone = cookie("a.test", false, "/", false, 0, "gone", "1");
    const Cookie stale = cookie("a.test", false, "/", false, 1, "stale", "1");
    const Cookie elsewhere = cookie("z.test", false, "/", false, 0, "elsewhere", "1");
    CookieFile file;
    file.cookies = {kept, changed, gone, stale};
    test::writeFile(path, formatCookieFile(file));

    Cookie changedNew = changed;
    changedNew.value = "new";
    const Cookie added = cookie("a.test", false, "/", false, 0, "added", "1");
    const CookieChanges changes = cookieChanges({kept, changed, gone}, {kept, changedNew, added});
    EXPECT_EQ(changes.set, (std::vector<Cookie>{changedNew, added}));
    EXPECT_EQ(changes.removed, std::vector<Cookie>{gone});

    // Another process added a cookie meanwhile: the merge keeps it.
    file.cookies.push_back(elsewhere);
    test::writeFile(path, formatCookieFile(file));
    ASSERT_TRUE(mergeIntoCookieFile(path, changes));
    CookieFile merged;
    ASSERT_TRUE(loadCookieFile(path, merged));
    EXPECT_EQ(merged.cookies, (std::vector<Cookie>{kept, elsewhere, changedNew, added}));
    EXPECT_EQ(test::readFile(path).rfind("# Netscape HTTP Cookie File\n", 0), 0u);
}

TEST(CookieFile, ConcurrentMergesKeepEveryCookie) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                CookieChanges changes;
                changes.set.push_back(cookie("a.test", false, "/", false, 0,
                                             "t" + std::to_string(t) + "_" + std::to_string(i)));
                EXPECT_TRUE(mergeIntoCookieFile(path, changes, 10000));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    CookieFile merged;
    ASSERT_TRUE(loadCookieFile(path, merged));
    EXPECT_EQ(merged.cookies.size(), 80u);
}

TEST(CookieFile, MissingFileIsEmpty) {
    test::TempDir dir;
    CookieFile file;
    EXPECT_TRUE(loadCookieFile(dir.file("none.txt"), file));
    EXPECT_TRUE(file.cookies.empty());
}

TEST(CookieJar, CookiesForAUrl) {
    test::TempDir dir;
    const std::string path = dir.file("cookies.txt");
    CookieFile file;
    file.cookies = {cookie("www.site.test", false, "/", false, 0, "UserPreferences", "1|2"),
                    cookie("site.test", true, "/", true, 0, "secret", "s")};
    test::writeFile(path, formatCookieFile(file));
    CookieJar& jar = CookieJar::real();
    jar.setLocation(path);
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), "UserPreferences=1|2");
    EXPECT_EQ(jar.cookiesFor("https://www.site.test/a"), "UserPreferences=1|2; secret=s");
    EXPECT_EQ(jar.cookiesFor("http://other.test/"), "");
    EXPECT_EQ(jar.cookiesFor("http://"), std::nullopt);
    jar.setLocation(dir.file("missing.txt"));
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), "");
    jar.setLocation(dir.path());  // a folder cannot be read as a file
    EXPECT_EQ(jar.cookiesFor("http://www.site.test/"), std::nullopt);
    jar.setLocation({});
}

}  // namespace
}  // namespace sorn::platform::posix
