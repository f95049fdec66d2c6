// The libcurl backend against the loopback server: outcomes of downloads and posts,
// the file left behind, time limits and cookies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/cookie_jar.h"
#include "platform/fake/posix/fake_file_system.h"
#include "platform/fake/posix/forwarding_file_system.h"
#include "platform/http.h"
#include "platform/posix/cookie_file.h"
#include "platform/posix/lock_file.h"
#include "support/loopback_server.h"
#include "support/needs_root.h"
#include "support/temp_dir.h"

namespace sorn::platform {
namespace {

using test::LoopbackServer;

// Lists every entry, so a temporary left beside the destination shows up. The order of
// directory_iterator is unspecified; sorting makes the result comparable with a fixed list or an
// earlier snapshot.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One server serves the whole suite, while each test gets its own folder. The server's list of
// requests therefore carries over between tests, and a test that looks at it has to call
// clearRequests first.
class CurlHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The cookie jar is one object for the whole process. Resetting its location on both sides
    // keeps a test from using a jar file in the folder of an earlier test, which is gone by then.
    void SetUp() override { CookieJar::real().setLocation({}); }
    void TearDown() override { CookieJar::real().setLocation({}); }

    // Reads `destination` at the time of the call, so a test may point it elsewhere first. A
    // maxBytes of 0 is not a limit of zero bytes: the 5000-byte download below succeeds with it.
    DownloadResult fetch(const std::string& url, long timeoutMs = 10000, uint64_t maxBytes = 0) {
        DownloadRequest request;
        request.url = url;
        request.path = destination;
        request.timeoutMs = timeoutMs;
        request.maxBytes = maxBytes;
        return Http::real().download(request);
    }
    DownloadOutcome download(const std::string& url, long timeoutMs = 10000) {
        return fetch(url, timeoutMs).outcome;
    }

    // Fills in each header field with a fixed value that PostSendsTheGivenRequest looks for again
    // on the server's side. Tests that need another host, port, time limit or size limit build
    // their own HttpPost.
    HttpPostResult post(const std::string& path, const std::string& body = {}) {
        HttpPost request;
        request.host = "127.0.0.1";
        request.port = static_cast<uint16_t>(server->port());
        request.path = path;
        request.body = body;
        request.header = "Content-Type: application/x-www-form-urlencoded";
        request.accept = "*/*";
        request.referrer = "http://referrer.test/";
        request.userAgent = "agent/1";
        request.timeoutMs = 10000;
        return Http::real().post(request);
    }

    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object.
    static LoopbackServer* server;
    test::TempDir dir;
    // Initialised from `dir`, so it has to stay declared after it.
    std::string destination = dir.file("dest.bin");
};

LoopbackServer* CurlHttp::server = nullptr;

TEST_F(CurlHttp, DownloadsThatSucceedReplaceTheDestination) {
    struct Case {
        std::string path;
        std::string content;
    };
    // The rows cover an empty answer, which must empty the file, ten redirects, the most that are
    // followed, and chunks that add up: 500 of 7 bytes make 3500. The content with a null byte is
    // given its length of 7, since a plain C string would end after "abc".
    const Case cases[] = {
        {"/body?size=5000", LoopbackServer::patternBytes(5000)},
        {"/status/204", ""},
        {"/status/206", "status 206"},
        {"/chain/10", "end of chain"},
        {"/chunked?count=500&size=7", LoopbackServer::patternBytes(3500)},
        {"/zero?at=3&size=7", std::string("abc\0efg", 7)},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that a download which reports success without touching
        // the file is caught, the empty 204 answer included.
        test::writeFile(destination, "old content");
        EXPECT_EQ(download(server->url(c.path)), DownloadOutcome::Done) << c.path;
        EXPECT_EQ(test::readFile(destination), c.content) << c.path;
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"dest.bin"}) << c.path;
    }
    // A URL without a scheme is fetched as http, its host and port as written.
    const std::string bare = server->url("/body?size=7").substr(std::string("http://").size());
    EXPECT_EQ(download(bare), DownloadOutcome::Done) << bare;
    EXPECT_EQ(test::readFile(destination), LoopbackServer::patternBytes(7));
}

TEST_F(CurlHttp, FailedDownloadsLeaveTheDestinationAndNoOtherFile) {
    struct Case {
        std::string url;
        DownloadOutcome outcome;
    };
    const std::string closedPort = "http://127.0.0.1:1/x";
    const Case cases[] = {
        {server->url("/status/404"), DownloadOutcome::Failed},
        {server->url("/status/500"), DownloadOutcome::Failed},
        {server->url("/status/300"), DownloadOutcome::Failed},  // a redirect without Location
        {server->url("/status/304"), DownloadOutcome::Failed},
        {server->url("/chain/11"), DownloadOutcome::Failed},  // one redirect too many
        {server->url("/loop"), DownloadOutcome::Failed},
        {server->url("/redirect?to=file:///etc/hostname"), DownloadOutcome::Failed},
        {server->url("/redirect?to=ftp://127.0.0.1/x"), DownloadOutcome::Failed},
        {server->url("/short"), DownloadOutcome::Failed},
        {server->resetUrl(), DownloadOutcome::Failed},
        {server->faultUrl("/status-reset"), DownloadOutcome::Failed},
        {server->faultUrl("/status-close"), DownloadOutcome::Failed},
        {server->faultUrl("/big-header"), DownloadOutcome::Failed},  // a limit, not memory
        {server->url("/body?x=" + std::string(1 << 20, 'u')), DownloadOutcome::Failed},
        {closedPort, DownloadOutcome::Failed},
        {server->url("/body?x=" + std::string(100 * 1024, 'u')), DownloadOutcome::Failed},
        {"", DownloadOutcome::MalformedUrl},
        {"http://", DownloadOutcome::MalformedUrl},
        {"ftp://127.0.0.1/x", DownloadOutcome::MalformedUrl},
        {"file:///etc/hostname", DownloadOutcome::MalformedUrl},
        {"http://bad host/x", DownloadOutcome::MalformedUrl},
    };
    for (const Case& c : cases) {
        test::writeFile(destination, "old content");
        ::chmod(destination.c_str(), 0640);
        // Content and mode were both set again just before, so each case is judged by itself.
        // Comparing the mode as well as the bytes also notices a destination that was swapped for
        // a new file with the same content.
        const DownloadResult result = fetch(c.url);
        // The cut to 80 characters keeps the URL of a megabyte out of the failure messages.
        EXPECT_EQ(result.outcome, c.outcome) << c.url.substr(0, 80);
        EXPECT_FALSE(result.cause.empty()) << c.url.substr(0, 80);
        EXPECT_EQ(test::readFile(destination), "old content") << c.url.substr(0, 80);
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << c.url.substr(0, 80);
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"dest.bin"})
            << c.url.substr(0, 80);
    }
}

TEST_F(CurlHttp, StalledTransfersGiveUpAfterTheLimit) {
    // A fast start hides no stop: the bytes of the last span count, not an average.
    for (const std::string& url :
         {server->url("/stall"), server->url("/stall-headers"), server->faultUrl("/trickle"),
          server->url("/burst?bytes=8388608")}) {
        const std::string& path = url;
        const auto start = std::chrono::steady_clock::now();
        // The burst row tells a sliding window from an average. After 8388608 quick bytes, the
        // average over the whole transfer would take 8192 seconds to fall below 1024 bytes a
        // second, while the last 1000 ms fall below it soon after the bytes stop.
        const DownloadResult result = fetch(url, 1000);
        EXPECT_EQ(result.outcome, DownloadOutcome::Failed) << path;
        EXPECT_EQ(result.cause,
                  "Timeout was reached: fewer than 1024 bytes a second in the last "
                  "1000 ms")
            << path;
        // Well before the server would end the stall by itself after a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << path;
        // No destination was written beforehand, so a file here could only come from the part that
        // did arrive.
        EXPECT_FALSE(test::exists(destination)) << path;
        EXPECT_TRUE(folderEntries(dir.path()).empty()) << path;
    }
}

// What sits at the destination and is not a regular file stays as it is: the download
// fails before anything is fetched or made.
struct NotAFile {
    const char* what;
    // Makes the object at the given path and returns whether that worked; the caller stops on
    // false.
    std::function<bool(const std::string&)> make;
    mode_t type;  // of what the destination leads to
};

// Works in a folder of its own, so cases cannot disturb each other. The request list is emptied
// before the download and must still be empty after it, which shows that the destination is
// checked before the server is asked. The function returns void because the ASSERT macros need
// that; a failing one leaves this function and not the calling test.
void expectLeftAsItIs(LoopbackServer& server, const NotAFile& c) {
    test::TempDir folder;
    const std::string destination = folder.file("dest.bin");
    ASSERT_TRUE(c.make(destination)) << c.what;
    // Taken after `make`, since the link case puts two entries in the folder: the link and the
    // FIFO it leads to.
    const std::vector<std::string> before = folderEntries(folder.path());
    server.clearRequests();
    DownloadRequest request;
    request.url = server.url("/body?size=10");
    request.path = destination;
    const DownloadResult result = Http::real().download(request);
    EXPECT_EQ(result.outcome, DownloadOutcome::Failed) << c.what;
    EXPECT_EQ(result.cause, "the destination exists and is not a regular file") << c.what;
    struct stat info {};
    // stat follows links, so the link case reports the type of its target, which is why that row
    // expects S_IFIFO.
    ASSERT_EQ(::stat(destination.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.what;
    EXPECT_EQ(folderEntries(folder.path()), before) << c.what;
    EXPECT_TRUE(server.requests().empty()) << c.what;
}

TEST_F(CurlHttp, ADestinationThatIsNotARegularFileIsLeftAsItIs) {
    const auto fifo = [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; };
    const NotAFile cases[] = {
        {"a FIFO", fifo, S_IFIFO},
        {"a folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
         S_IFDIR},
        {"a link to a FIFO",
         [&](const std::string& path) {
             // The FIFO is made first and the link after it, so the link does not dangle; with a
             // dangling link the stat in expectLeftAsItIs would fail.
             return fifo(path + ".fifo") && ::symlink((path + ".fifo").c_str(), path.c_str()) == 0;
         },
         S_IFIFO},
    };
    for (const NotAFile& c : cases) expectLeftAsItIs(*server, c);
}

TEST_F(CurlHttp, ADeviceNodeAtTheDestinationIsLeftAsItIs) {
    SORN_NEEDS_ROOT("only root makes a device node");
    // A node of its own, as /dev/null is: the machine's own is never a test's destination.
    expectLeftAsItIs(*server, {"a device node",
                               [](const std::string& path) {
                                   return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
                               },
                               S_IFCHR});
}

TEST_F(CurlHttp, DownloadIntoAMissingFolderFails) {
    // Redirects the fixture's download to a folder that does not exist. The empty listing
    // afterwards shows that the backend does not make the folder either.
    destination = dir.file("missing/dest.bin");
    EXPECT_EQ(download(server->url("/body?size=10")), DownloadOutcome::Failed);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST_F(CurlHttp, ReplacedDestinationKeepsItsPermissions) {
    test::writeFile(destination, "old");
    ::chmod(destination.c_str(), 0640);
    ASSERT_EQ(download(server->url("/body?size=10")), DownloadOutcome::Done);
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(CurlHttp, PostSendsTheGivenRequest) {
    // Earlier tests have used the same server, and the check for exactly one request below would
    // count theirs.
    server->clearRequests();
    // The body holds `%20` on purpose: it must come back as it was given, neither decoded nor
    // encoded a second time.
    const HttpPostResult result = post("/echo", "a=1&b=%20x");
    EXPECT_EQ(result.failed, PostStep::Done);
    EXPECT_EQ(result.status, 200u);
    EXPECT_EQ(result.body, "a=1&b=%20x");
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/echo");
    EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.header("accept"), "*/*");
    EXPECT_EQ(seen.header("referer"), "http://referrer.test/");
    EXPECT_EQ(seen.header("user-agent"), "agent/1");
    // libcurl adds an `Expect: 100-continue` header to some posts by itself; none may be sent
    // here.
    EXPECT_EQ(seen.headers.count("expect"), 0u);
}

TEST_F(CurlHttp, PostOutcomes) {
    struct Case {
        std::string path;
        PostStep failed;
        uint32_t status;
        std::string body;
    };
    // A post is Done as soon as an answer has come, whatever its status, unlike a download, which
    // fails on 404. The same goes for `/short`: the post keeps the 10 bytes that arrived, where
    // the download of that path fails. In the chunked row 300 chunks of 9 bytes make 2700.
    const Case cases[] = {
        {"/status/404", PostStep::Done, 404, ""},
        {"/status/302", PostStep::Done, 302, ""},
        {"/redirect?to=/echo", PostStep::Done, 302, ""},  // redirects are not followed
        {"/status/204", PostStep::Done, 204, ""},
        {"/short", PostStep::Done, 200, LoopbackServer::patternBytes(10)},
        {"/chunked?count=300&size=9", PostStep::Done, 200, LoopbackServer::patternBytes(2700)},
        {"", PostStep::Done, 404, ""},  // the empty path asks for "/"
    };
    for (const Case& c : cases) {
        const HttpPostResult result = post(c.path);
        EXPECT_EQ(result.failed, c.failed) << c.path;
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.body, c.body) << c.path;
    }
}

TEST_F(CurlHttp, PostFailures) {
    // One request is changed step by step, so each check builds on the fields set before it, and
    // their order matters.
    HttpPost request;
    // Short, because the `/stall-headers` case has to wait until this limit has passed.
    request.timeoutMs = 1000;
    request.host = "";
    // Connect is the answer to a host that cannot be used at all, empty or with a space in it. A
    // usable host whose port refuses the connection is reported as Send, as the check with port 1
    // shows.
    EXPECT_EQ(Http::real().post(request).failed, PostStep::Connect);
    request.host = "bad host";
    EXPECT_EQ(Http::real().post(request).failed, PostStep::Connect);
    request.host = "127.0.0.1";
    request.port = 1;
    EXPECT_EQ(Http::real().post(request).failed, PostStep::Send);
    request.port = static_cast<uint16_t>(server->port());
    request.path = "/stall-headers";
    EXPECT_EQ(Http::real().post(request).failed, PostStep::Send);
    // An answer whose header block never completes is no answer.
    for (const std::string path : {"/status-reset", "/status-close", "/big-header"}) {
        // A copy, so that `request` keeps the port of the plain server for the check over TLS at
        // the end.
        HttpPost fault = request;
        const std::string url = server->faultUrl(path);
        // The fault paths have their own port, found after the last colon of the URL. stoi stops
        // at the first character that is no digit, so a tail such as "4567/big-header" yields
        // 4567.
        fault.port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
        fault.path = path;
        const HttpPostResult result = Http::real().post(fault);
        EXPECT_EQ(result.failed, PostStep::Send) << path;
        EXPECT_EQ(result.body, "") << path;
        EXPECT_FALSE(result.cause.empty()) << path;
    }
    request.path = "/echo";
    request.secure = true;  // TLS to a plain server never goes out in the clear
    // Emptied at this point because the posts above may have left requests in the list, and the
    // last check expects none at all.
    server->clearRequests();
    EXPECT_EQ(Http::real().post(request).failed, PostStep::Send);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(CurlHttp, CookiesAreSentAndKeptInTheCookieFile) {
    const std::string jar = dir.file("cookies-sent-and-kept.txt");
    CookieJar::real().setLocation(jar);
    // Session cookies live in one object for the whole process, so those of an earlier test would
    // be sent here as well.
    posix::SessionCookies::instance().clear();
    // A line has seven fields with tabs between them: domain, whether subdomains match, path,
    // whether it is for secure connections alone, expiry in Unix seconds, name and value.
    test::writeFile(jar, "other.test\tFALSE\t/\tFALSE\t1900000000\tkept\tyes\n");

    // Each `c` parameter is one percent-encoded Set-Cookie value: the first decodes to "a=1;
    // Path=/; Max-Age=900". The third is a bare "c=3", which has neither a path nor a lifetime and
    // so becomes a session cookie.
    ASSERT_EQ(download(server->url("/cookie/set?c=a%3D1%3B%20Path%3D%2F%3B%20Max-Age%3D900"
                                   "&c=b%3D2%3B%20Path%3D%2F%3B%20Max-Age%3D900&c=c%3D3")),
              DownloadOutcome::Done);
    ASSERT_EQ(download(server->url("/cookie/echo")), DownloadOutcome::Done);
    // c has the default path /cookie, longer than the others' /, so it comes first.
    const std::string sent = test::readFile(destination);
    // The paths of a and b are equally long, so nothing here fixes which of the two comes first.
    EXPECT_TRUE(sent == "c=3; a=1; b=2" || sent == "c=3; b=2; a=1") << sent;
    EXPECT_EQ(CookieJar::real().cookiesFor(server->url("/cookie/x")).value_or("").substr(0, 5),
              "c=3; ");
    // The root lies outside c's path /cookie, so c is missing from this answer, though it was in
    // the one for /cookie/x.
    const std::string site = CookieJar::real().cookiesFor(server->url("/")).value_or("");
    EXPECT_TRUE(site == "a=1; b=2" || site == "b=2; a=1") << site;
    // c is a session cookie: sent within the process, never written.
    EXPECT_EQ(test::readFile(jar).find("\tc\t"), std::string::npos);

    // A cookie the server expires leaves the file; a cookie of another site stays.
    ASSERT_EQ(post("/cookie/set?c=a%3D%3B%20Path%3D%2F%3B%20Max-Age%3D0").failed, PostStep::Done);
    // The expiring cookie had to repeat Path=/ to hit the stored one, as a cookie is identified by
    // name, domain and path.
    EXPECT_EQ(CookieJar::real().cookiesFor(server->url("/")), "b=2");
    EXPECT_EQ(CookieJar::real().cookiesFor("http://other.test/"), "kept=yes");
    EXPECT_EQ(post("/cookie/echo").body, "c=3; b=2");
    // So does a session cookie removed by an expiry date in the past.
    ASSERT_EQ(
        post("/cookie/set?c=c%3Dx%3B%20Expires%3DThu%2C%2001%20Jan%201970%2000%3A00%3A00%20GMT")
            .failed,
        PostStep::Done);
    // The expired c named no path and came from the same URL folder as before, so it got the
    // default /cookie again and removed the c held in memory.
    EXPECT_EQ(post("/cookie/echo").body, "b=2");
    posix::SessionCookies::instance().clear();
}

TEST_F(CurlHttp, NoCookieFileMeansNoCookies) {
    // SetUp has cleared the jar's location. The cookie has no lifetime, so the empty echo below
    // also shows that session cookies are not kept in memory without a cookie file.
    ASSERT_EQ(download(server->url("/cookie/set?c=a%3D1")), DownloadOutcome::Done);
    ASSERT_EQ(download(server->url("/cookie/echo")), DownloadOutcome::Done);
    EXPECT_EQ(test::readFile(destination), "");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"dest.bin"});
}

}  // namespace
}  // namespace sorn::platform

namespace sorn::platform {
namespace {

TEST_F(CurlHttp, AnswersOverTheSizeLimitFail) {
    // A download fails and leaves nothing; so does a post, which keeps nothing.
    const DownloadResult endless = fetch(server->faultUrl("/endless"), 10000, 1 << 20);
    EXPECT_EQ(endless.outcome, DownloadOutcome::Failed);
    EXPECT_NE(endless.cause.find("larger than 1048576 bytes"), std::string::npos) << endless.cause;
    EXPECT_TRUE(folderEntries(dir.path()).empty());
    // A body of exactly 1048576 bytes still passes, so the limit is the largest size allowed. The
    // post with 3000 bytes below checks the same edge.
    EXPECT_EQ(fetch(server->url("/body?size=1048576"), 10000, 1 << 20).outcome,
              DownloadOutcome::Done);
    // Built by hand because the fixture's post() takes no size limit.
    HttpPost request;
    request.host = "127.0.0.1";
    request.port = static_cast<uint16_t>(server->port());
    request.path = "/body?size=5000";
    request.maxBytes = 3000;
    const HttpPostResult post = Http::real().post(request);
    // Going over the limit counts as a failed Send although the server did answer, and none of the
    // bytes received so far are handed out.
    EXPECT_EQ(post.failed, PostStep::Send);
    EXPECT_EQ(post.body, "");
    EXPECT_NE(post.cause.find("larger than 3000 bytes"), std::string::npos) << post.cause;
    request.path = "/body?size=3000";
    EXPECT_EQ(Http::real().post(request).body, LoopbackServer::patternBytes(3000));
}

TEST_F(CurlHttp, FailuresAreToldInWords) {
    struct Case {
        std::string url;
        long timeoutMs;
        const char* words;
    };
    // Some of these words are libcurl's own error texts, so a libcurl that words them differently
    // breaks the rows without any change in the backend.
    const Case cases[] = {
        {server->url("/status/404"), 10000, "HTTP/1.1 404 Not Found"},
        {"http://127.0.0.1:1/x", 10000, "Couldn't connect to server"},
        {server->faultUrl("/trickle"), 1000, "Timeout was reached"},
        {"ftp://127.0.0.1/x", 10000, "not http or https"},
    };
    for (const Case& c : cases) {
        const DownloadResult result = fetch(c.url, c.timeoutMs);
        // Searches for the words instead of comparing the whole cause, which may hold further
        // details around them.
        EXPECT_NE(result.cause.find(c.words), std::string::npos) << c.url << ": " << result.cause;
    }
    // A download that succeeds has no cause, so callers may tell the two apart by it.
    EXPECT_EQ(fetch(server->url("/body?size=3")).cause, "");
}

TEST_F(CurlHttp, AProgressHookThatSaysStopEndsTheDownload) {
    test::writeFile(destination, "old content");
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    DownloadRequest request;
    request.url = server->url("/big?bytes=4000000");
    request.path = destination;
    // Returning false asks for the stop. The hook does so at the first report of 1000000 bytes or
    // more, well before the 4000000 of the whole body, so the transfer cannot finish first by
    // chance.
    request.progress = [&seen](uint64_t received, uint64_t total) {
        seen.emplace_back(received, total);
        return received < 1000000;
    };
    const DownloadResult result = Http::real().download(request);
    EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(result.cause, "the transfer was stopped by the host");
    EXPECT_EQ(test::readFile(destination), "old content");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"dest.bin"});
    ASSERT_FALSE(seen.empty());
    // Only the last report is checked for the total, since libcurl gives 0 as long as it does not
    // know the size. That the last count is at least 1000000 shows that the hook itself ended the
    // transfer.
    EXPECT_EQ(seen.back().second, 4000000u);
    EXPECT_GE(seen.back().first, 1000000u);
}

// The inode number is compared before and after: writing in place keeps it, while renaming a new
// file over the destination would change it.
TEST_F(CurlHttp, IntoPathWritesTheGivenFileItself) {
    test::writeFile(destination, "");
    struct stat before {};
    ASSERT_EQ(::stat(destination.c_str(), &before), 0);
    DownloadRequest request;
    request.url = server->url("/chain/2");
    request.path = destination;
    request.intoPath = true;
    ASSERT_EQ(Http::real().download(request).outcome, DownloadOutcome::Done);
    struct stat after {};
    ASSERT_EQ(::stat(destination.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(test::readFile(destination), "end of chain");  // the redirects' bodies are not kept
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"dest.bin"});
}

// A file given by its descriptor (a kept temporary) may hold an earlier call's bytes: the
// body takes its place, and the file ends where the body does. With any call of the file
// layer failing, the download fails or the file holds the body alone.
TEST_F(CurlHttp, IntoAHandleTheBodyReplacesWhatTheFileHeld) {
    // The lengths lie around the 5 bytes of the body: empty, shorter, equal and far longer. In the
    // last case 69995 old bytes would remain behind the body if the file were not cut.
    const std::string held[] = {"", "xy", std::string(5, 'x'), std::string(70000, 'x')};
    for (const std::string& before : held) {
        // Fails the first call, then the second, and so on, with the file and its descriptor made
        // anew each time. Once n is larger than the number of calls a download makes, no fault is
        // hit; that run must succeed, and it ends the loop.
        for (int n = 1;; ++n) {
            test::writeFile(destination, before);
            const int fd = ::open(destination.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            fake::FakeFileSystem files;
            files.failCall(n);
            DownloadRequest request;
            request.url = server->url("/body?size=5");
            request.path = destination;
            request.intoPath = true;
            request.intoHandle = fd;
            DownloadOutcome outcome;
            {
                // The seam covers the download alone, so the test's own work on the file is
                // neither counted nor made to fail. `outcome` is declared outside to outlive this
                // block.
                const ScopedSeam<posix::FileSystem> seam(files);
                outcome = Http::real().download(request).outcome;
            }
            ::close(fd);
            if (!files.faultHit()) {
                EXPECT_EQ(outcome, DownloadOutcome::Done) << before.size();
                EXPECT_EQ(test::readFile(destination), "abcde") << before.size();
                break;
            }
            // A failed download may leave any bytes in the file, so nothing is checked then. A
            // fault that the backend can bear may still end in Done, but only with the body alone
            // in the file.
            if (outcome == DownloadOutcome::Done) {
                EXPECT_EQ(test::readFile(destination), "abcde") << before.size() << " " << n;
            }
        }
    }
}

// Every request of the process shares one pool: repeated requests to one server, from
// one thread or several, reuse its connections, over http and over https.
TEST(CurlHttpConnections, AreReusedAcrossCallsAndThreads) {
    for (const LoopbackServer::Tls tls : {LoopbackServer::Tls::Off, LoopbackServer::Tls::On}) {
        // A server for each round instead of the shared one, so its request list starts empty and
        // holds the requests of one protocol.
        LoopbackServer server(tls);
        test::TempDir dir;
        // Each thread passes its own name, as two downloads writing into one file at the same time
        // would mix their bytes.
        const auto fetchInto = [&](const std::string& name) {
            DownloadRequest request;
            request.url = server.url("/body?size=1024");
            request.path = dir.file(name);
            request.intoPath = true;  // as a query does: no flush of a replacement
            // Makes the test server's own certificate acceptable for the https round; without it
            // the request ends as in AServerNotTrustedIsATlsFailure.
            request.authorities = server.certificateFile();
            test::writeFile(request.path, "");
            return Http::real().download(request);
        };
        for (int i = 0; i < 20; ++i) ASSERT_EQ(fetchInto("one").outcome, DownloadOutcome::Done);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i)
                    EXPECT_EQ(fetchInto("t" + std::to_string(t)).outcome, DownloadOutcome::Done);
            });
        // All threads must have finished before the list is read, otherwise fewer than the 60
        // requests might be in it: 20 in sequence and 4 times 10 from the threads.
        for (std::thread& thread : threads) thread.join();
        std::set<int> connections;
        size_t first = 0;
        const auto requests = server.requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            // The client's port stands for the connection, as connections open at the same time to
            // one server differ in it.
            connections.insert(requests[i].remotePort);
            // Index 19 is the last of the 20 requests made in sequence, so `first` is the number
            // of connections they needed. One is allowed for them, and four for the whole round,
            // one for each thread at most.
            if (i == 19) first = connections.size();
        }
        ASSERT_EQ(requests.size(), 60u);
        EXPECT_EQ(first, 1u) << (tls == LoopbackServer::Tls::On ? "https" : "http");
        EXPECT_LE(connections.size(), 4u) << (tls == LoopbackServer::Tls::On ? "https" : "http");
    }
}

TEST(CurlHttpTls, AServerNotTrustedIsATlsFailure) {
    LoopbackServer server(LoopbackServer::Tls::On);
    test::TempDir dir;
    // No authorities are given here, so the server's certificate cannot be verified. The handshake
    // fails before any HTTP request goes out, which is why the server's list stays empty.
    DownloadRequest request;
    request.url = server.url("/body?size=10");
    request.path = dir.file("f");
    const DownloadResult result = Http::real().download(request);
    EXPECT_EQ(result.outcome, DownloadOutcome::Failed);
    EXPECT_NE(result.cause.find("SSL"), std::string::npos) << result.cause;
    EXPECT_TRUE(server.requests().empty());
}

// The cookie file after many requests is the file before them, byte for byte, apart from
// the cookies the servers set, however strange its other lines are to a cookie engine.
TEST_F(CurlHttp, RequestsLeaveTheCookieFileAsItWasApartFromWhatServersSet) {
    // A name of its own: the lock of a file is named after the file, for every process.
    const std::string jar = dir.file("cookies-left-as-they-were.txt");
    CookieJar::real().setLocation(jar);
    posix::SessionCookies::instance().clear();
    // Each line is one that a cookie engine might drop or rewrite: a comment, a `__Secure-` name
    // without the secure flag, a `__Host-` name with a domain, a cookie without a name, a CRLF
    // ending, an expired cookie and a line that is no cookie.
    const std::string before =
        "# the user's own notes\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\t__Secure-a\tnot secure\n"
        ".127.0.0.1\tTRUE\t/\tFALSE\t1900000000\t__Host-b\twith a domain\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\t\tnameless\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\tkept\tsent\r\n"
        "elsewhere.test\tFALSE\t/\tFALSE\t5\texpired\tlong ago\n"
        "not a cookie\n";
    test::writeFile(jar, before);
    std::string expected = before;
    for (int i = 0; i < 1000; ++i) {
        // Sets a new cookie at 0, 100 and so on up to 900, ten in all. The 990 requests between
        // them must not change the file.
        if (i % 100 == 0) {
            const std::string name = "set" + std::to_string(i);
            ASSERT_EQ(download(server->url("/cookie/set?c=" + name + "%3D1%3B%20Max-Age%3D86400")),
                      DownloadOutcome::Done);
            // What lies beyond the former length is the added line. If the file had become
            // shorter, substr would throw and the test would fail.
            const std::string line = test::readFile(jar).substr(expected.size());
            EXPECT_EQ(line.substr(0, 10), "127.0.0.1\t") << line;
            EXPECT_NE(line.find("\t" + name + "\t1\n"), std::string::npos) << line;
            // Read back instead of composed, because the expiry in the new line depends on the
            // time of the request. Changes to older lines would slip through here; the comparison
            // with `before` after the loop catches those in the original part.
            expected = test::readFile(jar);
        } else {
            ASSERT_EQ(post(i % 2 ? "/cookie/echo" : "/set-cookie-each").status, 200u);
        }
    }
    EXPECT_EQ(test::readFile(jar), expected);
    EXPECT_EQ(test::readFile(jar).substr(0, before.size()), before);
    ASSERT_EQ(download(server->url("/cookie/echo")), DownloadOutcome::Done);
    // The `kept` line ends in CRLF and is still understood as a cookie and sent.
    EXPECT_NE(test::readFile(destination).find("kept=sent"), std::string::npos);
    posix::SessionCookies::instance().clear();
}

// Counts how often the cookie file is opened to be read and replaced.
class CookieFileCalls final : public fake::ForwardingFileSystem {
public:
    explicit CookieFileCalls(std::string path) : path_(std::move(path)) {}
    int open(const std::string& path, int flags, mode_t mode, int& fd) override {
        // O_RDONLY has no bit of its own, so the access mode has to be masked out before
        // comparing. Opens of other paths, such as a lock or a temporary, are not counted. The
        // count goes up before the call is passed on, so a failed open counts too.
        if (path == path_ && (flags & O_ACCMODE) == O_RDONLY) ++reads;
        return ForwardingFileSystem::open(path, flags, mode, fd);
    }
    int rename(const std::string& from, const std::string& to) override {
        // A replacement is recognised by the rename that puts another file in the cookie file's
        // place; writing into the file directly would not be counted.
        if (to == path_) ++replacements;
        return ForwardingFileSystem::rename(from, to);
    }
    int reads = 0;
    int replacements = 0;

private:
    std::string path_;
};

// A request that sets a cookie reads the cookie file once and replaces it once, however
// large it is; one that sets none only reads it.
TEST_F(CurlHttp, ARequestReadsTheCookieFileOnceAndReplacesItAtMostOnce) {
    const std::string jar = dir.file("cookies-read-once.txt");
    CookieJar::real().setLocation(jar);
    posix::SessionCookies::instance().clear();
    std::string text = "# Netscape HTTP Cookie File\n";
    // A thousand cookies of other sites make the file large, so that reading it in several goes or
    // once per cookie would show in the counts.
    for (int i = 0; i < 1000; ++i)
        text += "site" + std::to_string(i) + ".test\tFALSE\t/\tFALSE\t1900000000\tname\t" +
                std::to_string(i) + "\n";
    // Belongs to the test server's host and has the path /, so the second case can expire it.
    text += "127.0.0.1\tFALSE\t/\tFALSE\t1900000000\tgone\tsoon\n";
    test::writeFile(jar, text);
    struct Case {
        std::string path;
        int replacements;
    };
    // The cases share one jar and run in order: the first adds `own`, the second removes `gone`,
    // and the third sets nothing and so must not replace the file.
    const Case cases[] = {
        {"/cookie/set?c=own%3D1%3B%20Path%3D%2F%3B%20Max-Age%3D900", 1},
        {"/cookie/set?c=gone%3D%3B%20Path%3D%2F%3B%20Max-Age%3D0", 1},
        {"/cookie/echo", 0},
    };
    for (const Case& c : cases) {
        CookieFileCalls calls(jar);
        {
            // Placed around the download alone, so reading the jar in the checks does not count.
            const ScopedSeam<posix::FileSystem> seam(calls);
            ASSERT_EQ(download(server->url(c.path)), DownloadOutcome::Done) << c.path;
        }
        EXPECT_EQ(calls.reads, 1) << c.path;
        EXPECT_EQ(calls.replacements, c.replacements) << c.path;
    }
    // Every other line is as it was; the new cookie comes last.
    text.erase(text.rfind("127.0.0.1"));
    const std::string after = test::readFile(jar);
    EXPECT_EQ(after.substr(0, text.size()), text);
    EXPECT_EQ(after.find("\tgone\t"), std::string::npos);
    // The tail is 7 characters long: tab, o, w, n, tab, 1 and the line end.
    EXPECT_EQ(after.substr(after.size() - 7), "\town\t1\n");
    // The destination still holds the body of the last case, the echo: `own` was sent and the
    // expired `gone` was not.
    EXPECT_EQ(test::readFile(destination), "own=1");
    posix::SessionCookies::instance().clear();
}

// Another process holds the cookie file's lock for as long as it lives.
class LockHolder {
public:
    // Two pipes link the processes. The child writes one byte to `ready` once it has the lock, and
    // the parent ends it by closing its end of `release`. The constructor returns only after the
    // child has reported or died, so held() is settled from then on.
    explicit LockHolder(const std::string& name) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        // Empties the stdio buffers, so the child does not start with a copy of output still
        // waiting to be written.
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Must outlive the wait below, as the lock is held through it.
            std::optional<posix::LockFile> lock;
            if (posix::LockFile::acquire(name, 10000, lock) != posix::LockFile::Outcome::Acquired)
                std::_Exit(1);
            (void)!::write(ready[1], "r", 1);
            char byte;
            // Blocks until the parent closes its end, when read returns 0. That works only because
            // the child has closed its own copy of release[1]; with it open, the end of the pipe
            // would never come.
            while (::read(release[0], &byte, 1) > 0) {
            }
            // Leaves without running destructors or returning into the test runner, which would
            // otherwise go on in two processes.
            std::_Exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        // A child that fails to get the lock exits without writing, and read then returns 0. For
        // that the parent must have closed its own copy of ready[1], or it would wait forever.
        held_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { letGo(); }
    bool held() const { return held_; }
    // May be called twice, as the destructor does after an explicit call: the second finds
    // release_ at -1 and returns. Waiting for the child makes sure that the lock is free when this
    // returns, so the next request can count on it.
    void letGo() {
        if (release_ < 0) return;
        ::close(release_);
        release_ = -1;
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// The cookies a server sets while the file's lock is busy are sent by the process at once
// and reach the file with the next request that gets the lock.
TEST_F(CurlHttp, CookiesSetWhileTheFileIsLockedReachItLater) {
    // A name of its own: the lock of a file is named after the file, for every process.
    const std::string jar = dir.file("cookies-of-the-lock-test.txt");
    CookieJar::real().setLocation(jar);
    posix::SessionCookies::instance().clear();
    test::writeFile(jar, "other.test\tFALSE\t/\tFALSE\t1900000000\tkept\tyes\n");
    // The name has to equal the file name of the jar, or the child would hold a lock that no
    // request asks for.
    LockHolder holder("cookies-of-the-lock-test.txt");
    ASSERT_TRUE(holder.held());

    // The four requests set a to 1, set b to 2, expire a and set a to 3. The waiting changes have
    // to be applied in this order: with the last two swapped, a would be missing at the end.
    ASSERT_EQ(download(server->url("/cookie/set?c=a%3D1%3B%20Path%3D%2F%3B%20Max-Age%3D900")),
              DownloadOutcome::Done);
    ASSERT_EQ(post("/cookie/set?c=b%3D2%3B%20Path%3D%2F%3B%20Max-Age%3D900").status, 200u);
    ASSERT_EQ(post("/cookie/set?c=a%3D%3B%20Path%3D%2F%3B%20Max-Age%3D0").status, 200u);
    ASSERT_EQ(post("/cookie/set?c=a%3D3%3B%20Path%3D%2F%3B%20Max-Age%3D900").status, 200u);
    // Not a byte has reached the file, while the echo that follows shows that the process already
    // sends the new cookies.
    EXPECT_EQ(test::readFile(jar), "other.test\tFALSE\t/\tFALSE\t1900000000\tkept\tyes\n");
    const std::string sent = post("/cookie/echo").body;
    EXPECT_TRUE(sent == "a=3; b=2" || sent == "b=2; a=3") << sent;
    const std::string jarSees = CookieJar::real().cookiesFor(server->url("/")).value_or("");
    EXPECT_TRUE(jarSees == "a=3; b=2" || jarSees == "b=2; a=3") << jarSees;
    EXPECT_TRUE(posix::cookieChangesWaiting(jar));

    holder.letGo();
    ASSERT_EQ(post("/cookie/echo").status, 200u);  // sets nothing, merges what waits
    EXPECT_FALSE(posix::cookieChangesWaiting(jar));
    std::vector<posix::Cookie> stored;
    // Called with an empty host, the load returns the cookies of both sites, as the expected set
    // shows. That set also makes the check independent of their order in the file.
    ASSERT_TRUE(posix::loadCookiesForHost(jar, {}, stored));
    std::set<std::string> names;
    for (const posix::Cookie& cookie : stored) names.insert(cookie.name + "=" + cookie.value);
    EXPECT_EQ(names, (std::set<std::string>{"kept=yes", "a=3", "b=2"}));
    // rfind with position 0 can match only at the very start, so this checks that the old line
    // still comes first and unchanged.
    EXPECT_EQ(test::readFile(jar).rfind("other.test\tFALSE\t/\tFALSE\t1900000000\tkept\tyes\n", 0),
              0u);
    posix::SessionCookies::instance().clear();
}

}  // namespace
}  // namespace sorn::platform
