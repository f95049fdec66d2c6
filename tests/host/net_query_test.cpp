// Query and post through the loaded library against the loopback server: the URL and
// body the server sees, the response and its length, the error records, the last
// response after a failure, and the cookies of the library's own requests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "net/http_status.h"
#include "sorn/net.h"
#include "support/host_library.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using Request = bool(const char*, uint32_t*, LPSORNERROR);
using GetResponse = bool(char*, int32_t);

class NetQuery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void cacheBust() { box.writeStore("[Software\\Corvane\\Apps\\AppData\\Debug]\ncachebust=t\n"); }
    bool tempFolderEmpty() const { return std::filesystem::is_empty(box.tempFolder()); }

    static inline LoopbackServer* server = nullptr;
    HostSandbox box;
};

// The last response as GetQueryUrlResponse gives it into a buffer of `length` bytes.
std::string response(HostLibrary& lib, int32_t length) {
    std::string buffer(static_cast<size_t>(std::max(length, 0)) + 1, 'Z');
    EXPECT_TRUE(lib.get<GetResponse>("GetQueryUrlResponse")(buffer.data(), length));
    return buffer;
}

TEST_F(NetQuery, QueryResponseAndItsCopies) {
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(
            lib.get<Request>("QueryUrl")(server->url("/body?size=5").c_str(), &length, &er));
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(er.errorCode, 0);
        EXPECT_EQ(response(lib, 6), std::string("abcde\0Z", 7));
        EXPECT_EQ(response(lib, 5), "abcdeZ");  // full: no terminator
        EXPECT_EQ(response(lib, 3), "abcZ");
        EXPECT_EQ(response(lib, 8), std::string("abcde\0\0\0Z", 9));
        EXPECT_EQ(response(lib, 0), "Z");

        // A failed call empties the last response.
        const std::string failing = server->url("/status/404");
        EXPECT_FALSE(lib.get<Request>("QueryUrl")(failing.c_str(), &length, &er));
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(er.errorCode, 100);
        EXPECT_EQ(std::string(er.errorMessage),
                  "Failed at downloadFileFromURL() where URL = '" + failing + "'");
        EXPECT_EQ(response(lib, 4), std::string("\0\0\0\0Z", 5));

        EXPECT_FALSE(lib.get<Request>("QueryUrl")(nullptr, &length, &er));
        EXPECT_EQ(std::string(er.errorMessage), "Failed at downloadFileFromURL() where URL = ''");
    }));
    EXPECT_TRUE(tempFolderEmpty());
}

// Each query's answer alone, whatever the answers before it were: longer, shorter or empty.
TEST_F(NetQuery, EachAnswerIsReadAloneAfterOthers) {
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        for (const uint32_t size : {70000u, 5u, 0u, 3u, 70000u, 4u}) {
            uint32_t length = 1;
            const std::string url = server->url("/body?size=" + std::to_string(size));
            EXPECT_TRUE(lib.get<Request>("QueryUrl")(url.c_str(), &length, &er)) << size;
            EXPECT_EQ(length, size);
            EXPECT_EQ(response(lib, static_cast<int32_t>(size)),
                      LoopbackServer::patternBytes(size) + "Z");
        }
    }));
    EXPECT_TRUE(tempFolderEmpty());
}

TEST_F(NetQuery, CacheBusterSeenByTheServer) {
    cacheBust();
    server->clearRequests();
    const std::string failing = server->url("/status/500");
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(lib.get<Request>("QueryUrl")(server->url("/body").c_str(), &length, &er));
        EXPECT_TRUE(
            lib.get<Request>("QueryUrl")(server->url("/body?size=2").c_str(), &length, &er));
        EXPECT_EQ(length, 2u);
        EXPECT_FALSE(lib.get<Request>("QueryUrl")(failing.c_str(), &length, &er));
        // The message quotes the URL with its cache-buster.
        const std::string prefix = "Failed at downloadFileFromURL() where URL = '" + failing;
        EXPECT_EQ(std::string(er.errorMessage).substr(0, prefix.size() + 5), prefix + "?rnd=");
        EXPECT_TRUE(lib.get<Request>("PostUrl")(server->url("/echo").c_str(), &length, &er));
        EXPECT_TRUE(lib.get<Request>("PostUrl")(server->url("/echo?a=1").c_str(), &length, &er));
    }));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 5u);
    const std::string first = requests[0].target;
    ASSERT_EQ(first.rfind("/body?rnd=", 0), 0u) << first;
    const std::string rnd = first.substr(10);
    EXPECT_TRUE(std::regex_match(rnd, std::regex(R"(\d{1,5})"))) << first;
    EXPECT_EQ(requests[3].target, "/echo");
    EXPECT_EQ(requests[4].target, "/echo");
    EXPECT_TRUE(std::regex_match(requests[3].body, std::regex(R"(rnd=\d{1,5})")));
    EXPECT_TRUE(std::regex_match(requests[4].body, std::regex(R"(a=1&rnd=\d{1,5})")));
    // Calls started within one second add the same number.
    if (requests[4].body == "a=1&rnd=" + rnd) {
        EXPECT_EQ(requests[1].target, "/body?size=2&rnd=" + rnd);
        EXPECT_EQ(requests[2].target, "/status/500?rnd=" + rnd);
        EXPECT_EQ(requests[3].body, "rnd=" + rnd);
    }
}

TEST_F(NetQuery, PostAnswers) {
    server->clearRequests();
    box.env["SORN_REFERRER_URL"] = "http://desktop.site.test/";
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        auto* post = lib.get<Request>("PostUrl");
        SORNERROR er;
        uint32_t length = 9;
        EXPECT_TRUE(post(server->url("/echo?x=" + std::string(4990, 'y')).c_str(), &length, &er));
        EXPECT_EQ(length, 4992u);
        EXPECT_EQ(response(lib, 4993).substr(0, 4), "x=yy");

        EXPECT_FALSE(post(server->url("/status/404").c_str(), &length, &er));
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(er.errorCode, 100);
        EXPECT_EQ(std::string(er.errorMessage),
                  "HTTP Status = 404" + std::string(net::mapHTTPStatusCode(404)));
        EXPECT_EQ(response(lib, 1), std::string("\0Z", 2));

        EXPECT_FALSE(post(server->url("/status/502").c_str(), &length, &er));
        EXPECT_STREQ(er.errorMessage,
                     "HTTP Status = 502Bad Gateway - error response received from gateway");
        EXPECT_FALSE(post(server->url("/status/302").c_str(), &length, &er));  // not followed
        EXPECT_EQ(std::string(er.errorMessage),
                  "HTTP Status = 302" + std::string(net::mapHTTPStatusCode(302)));

        EXPECT_TRUE(post(server->url("/status/204").c_str(), &length, &er));
        EXPECT_EQ(length, 0u);

        EXPECT_FALSE(post("https://127.0.0.1:1/form?a=1", &length, &er));
        EXPECT_STREQ(er.errorMessage, "HttpSendRequest() failed.");
        EXPECT_FALSE(post(nullptr, &length, &er));
        EXPECT_STREQ(er.errorMessage, "Failed to connect server ");
    }));
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("referer"), "http://desktop.site.test/");
    EXPECT_EQ(requests[0].header("user-agent"),
              "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
}

TEST_F(NetQuery, StalledServerGivesUpAfterTheLimit) {
    box.env["SORN_HTTP_TIMEOUT_MS"] = "1000";
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lib.get<Request>("QueryUrl")(server->url("/stall").c_str(), &length, &er));
        EXPECT_FALSE(
            lib.get<Request>("PostUrl")(server->url("/stall-headers").c_str(), &length, &er));
        EXPECT_STREQ(er.errorMessage, "HttpSendRequest() failed.");
        // Well before the server would end the stalls by itself after a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }));
    EXPECT_TRUE(tempFolderEmpty());
}

TEST_F(NetQuery, CookiesAreSentAndKept) {
    const std::string jar = box.root() + "/cookies.txt";
    const std::string echoed = box.root() + "/echoed.txt";
    box.env["SORN_COOKIE_FILE"] = jar;
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(lib.get<Request>("QueryUrl")(
            server
                ->url("/cookie/set?c=k%3Dv%3B%20Path%3D%2F%3B%20Max-Age%3D86400"
                      "&c=s%3D1%3B%20Path%3D%2F")
                .c_str(),
            &length, &er));
        EXPECT_TRUE(lib.get<Request>("PostUrl")(server->url("/cookie/echo").c_str(), &length, &er));
        writeFile(echoed, response(lib, static_cast<int32_t>(length)).substr(0, length));
    }));
    ASSERT_TRUE(exists(jar));
    const std::string sent = readFile(echoed);
    EXPECT_TRUE(sent == "k=v; s=1" || sent == "s=1; k=v") << sent;
    // The session cookie lives in the process only.
    EXPECT_NE(readFile(jar).find("\tk\tv\n"), std::string::npos);
    EXPECT_EQ(readFile(jar).find("\ts\t"), std::string::npos);
}

// A request sends the cookies the file and the session hold when it starts, never one an
// earlier request took in: cleared from the file meanwhile, a cookie is not sent again.
TEST_F(NetQuery, ACookieClearedFromTheFileIsNotSentAgain) {
    const std::string jar = box.root() + "/cookies.txt";
    box.env["SORN_COOKIE_FILE"] = jar;
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        auto* query = lib.get<Request>("QueryUrl");
        EXPECT_TRUE(
            query(server->url("/cookie/set?c=k%3Dv%3B%20Path%3D%2F%3B%20Max-Age%3D86400").c_str(),
                  &length, &er));
        EXPECT_NE(readFile(jar).find("\tk\tv\n"), std::string::npos);
        writeFile(jar, "# Netscape HTTP Cookie File\n");
        for (int request = 0; request < 3; ++request) {
            EXPECT_TRUE(
                lib.get<Request>("PostUrl")(server->url("/cookie/echo").c_str(), &length, &er));
            EXPECT_EQ(response(lib, static_cast<int32_t>(length)).substr(0, length), "") << request;
            EXPECT_TRUE(query(server->url("/body?size=5").c_str(), &length, &er));
        }
    }));
}

TEST_F(NetQuery, CookieFileDefaultsToTheStoreFolder) {
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(lib.get<Request>("QueryUrl")(
            server->url("/cookie/set?c=d%3D1%3B%20Max-Age%3D60").c_str(), &length, &er));
    }));
    const std::string jar = box.dataHome() + "/Corvane/Desktop/cookies.txt";
    EXPECT_NE(readFile(jar).find("\td\t1\n"), std::string::npos) << jar;
}

// Absent outputs receive nothing: every request export runs without an error record
// or a length to fill, and reports its result all the same.
TEST_F(NetQuery, AbsentRecordAndLengthAreNotWritten) {
    using Download = bool(const char*, const char*, LPSORNERROR);
    using DownloadEx = bool(const char*, const char*, uint32_t*, char*, int32_t, LPSORNERROR);
    const std::string destination = box.tempFolder() + "/fetched";
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        EXPECT_TRUE(
            lib.get<Request>("QueryUrl")(server->url("/body?size=5").c_str(), nullptr, nullptr));
        EXPECT_FALSE(lib.get<Request>("QueryUrl")(nullptr, nullptr, nullptr));
        EXPECT_TRUE(
            lib.get<Request>("PostUrl")(server->url("/echo?a=1").c_str(), nullptr, nullptr));
        EXPECT_TRUE(lib.get<Download>("DownloadFileFromUrl")(server->url("/body?size=5").c_str(),
                                                             destination.c_str(), nullptr));
        EXPECT_FALSE(lib.get<Download>("DownloadFileFromUrl")(nullptr, nullptr, nullptr));
        EXPECT_TRUE(lib.get<DownloadEx>("DownloadFileFromUrlEx")(
            server->url("/body?size=5").c_str(), destination.c_str(), nullptr, nullptr, 0,
            nullptr));
    }));
}

}  // namespace
}  // namespace sorn::test

namespace sorn::test {
namespace {

// Answers that break off before their header block ends, or run past the size limit, fail
// a post as they fail a query; a post whose body breaks off keeps what was read.
TEST_F(NetQuery, BrokenAnswersFailAsTheSystemWouldSay) {
    box.env["SORN_QUERY_MAX_BYTES"] = "3000";
    box.env["SORN_HTTP_TIMEOUT_MS"] = "1000";
    struct Case {
        const char* request;
        std::string url;
        bool result;
        uint32_t length;
        const char* message;  // a prefix; empty: the record stays cleared
    };
    const Case cases[] = {
        {"PostUrl", server->faultUrl("/status-reset"), false, 0, "HttpSendRequest() failed."},
        {"PostUrl", server->faultUrl("/status-close"), false, 0, "HttpSendRequest() failed."},
        {"PostUrl", server->faultUrl("/big-header"), false, 0, "HttpSendRequest() failed."},
        {"PostUrl", server->resetUrl(), true, 1000, ""},
        {"PostUrl", server->url("/body?size=5000"), false, 0, "HttpSendRequest() failed."},
        {"PostUrl", server->url("/body?size=3000"), true, 3000, ""},
        {"PostUrl", server->faultUrl("/endless"), false, 0, "HttpSendRequest() failed."},
        {"PostUrl", server->faultUrl("/trickle"), true, 1, ""},  // a stall after one byte
        {"QueryUrl", server->faultUrl("/status-close"), false, 0,
         "Failed at downloadFileFromURL()"},
        {"QueryUrl", server->faultUrl("/big-header"), false, 0, "Failed at downloadFileFromURL()"},
        {"QueryUrl", server->url("/body?size=3001"), false, 0, "Failed at downloadFileFromURL()"},
        {"QueryUrl", server->faultUrl("/endless"), false, 0, "Failed at downloadFileFromURL()"},
        {"QueryUrl", server->faultUrl("/trickle"), false, 0, "Failed at downloadFileFromURL()"},
    };
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        for (const Case& c : cases) {
            SORNERROR er;
            uint32_t length = 77;
            EXPECT_EQ(lib.get<Request>(c.request)(c.url.c_str(), &length, &er), c.result)
                << c.request << " " << c.url;
            EXPECT_EQ(length, c.length) << c.request << " " << c.url;
            EXPECT_EQ(er.errorCode, c.result ? 0 : 100) << c.request << " " << c.url;
            EXPECT_EQ(std::string(er.errorMessage).rfind(c.message, 0), 0u)
                << c.request << " " << c.url << ": " << er.errorMessage;
        }
    }));
    EXPECT_TRUE(tempFolderEmpty());
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// Whether a process holds a whole-file lock on the file at `path` (seen in /proc/locks,
// so that looking takes no lock itself).
bool lockedByAnyone(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

// The temporary a process has open in `folder`, as its descriptors show it ("" for none):
// an unnamed one shows as "<folder>/#<inode> (deleted)".
std::string temporaryOpenBy(pid_t process, const std::string& folder) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind(folder + "/", 0) == 0) return target;
    }
    return {};
}

// A query killed midway leaves nothing behind where its temporary is unnamed; a named one
// (on a file system without unnamed files) stays only until the next query of any process
// starts, and the temporary of a live query is locked and stays.
TEST_F(NetQuery, TemporariesOfKilledQueriesLeaveNothingBehind) {
    const std::string temp = box.tempFolder();
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        const bool unnamed = test::makesUnnamedFiles(temp);
        auto* query = lib.get<Request>("QueryUrl");
        // A query in a process of its own, under way once it has its temporary open.
        std::string name;
        const auto stalledQuery = [&] {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                SORNERROR er;
                uint32_t length = 0;
                query(server->url("/stall").c_str(), &length, &er);
                std::_Exit(0);
            }
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (name.clear(); name.empty();) {
                if (std::chrono::steady_clock::now() > giveUp) {
                    ADD_FAILURE() << "no temporary of the query appeared";
                    break;
                }
                // Open, and when named locked by its writer: the query is past making it.
                const std::string open = temporaryOpenBy(child, temp);
                if (!open.empty() && (unnamed || lockedByAnyone(open)))
                    name = open.substr(temp.size() + 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return child;
        };
        const pid_t killed = stalledQuery();
        const std::string killedName = name;
        EXPECT_EQ(killedName.substr(killedName.size() - (unnamed ? 10 : 9)),
                  unnamed ? " (deleted)" : ".sorn-tmp");
        const std::vector<std::string> leftOver =
            unnamed ? std::vector<std::string>{} : std::vector<std::string>{killedName};
        EXPECT_EQ(namesStartingWith(temp, ""), leftOver);  // while it runs
        ::kill(killed, SIGKILL);
        ::waitpid(killed, nullptr, 0);
        EXPECT_EQ(namesStartingWith(temp, ""), leftOver);

        const pid_t live = stalledQuery();
        const std::vector<std::string> running =
            unnamed ? std::vector<std::string>{} : std::vector<std::string>{name};
        EXPECT_EQ(namesStartingWith(temp, ""), running);
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(query(server->url("/body?size=5").c_str(), &length, &er));
        EXPECT_EQ(namesStartingWith(temp, ""), running);
        ::kill(live, SIGKILL);
        ::waitpid(live, nullptr, 0);
    }));
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        EXPECT_TRUE(
            lib.get<Request>("QueryUrl")(server->url("/body?size=5").c_str(), &length, &er));
    }));
    EXPECT_TRUE(namesStartingWith(temp, "").empty());
}

// What a program the host starts after requests finds open: the descriptors the host had,
// none of the library's or libcurl's (kept connections included).
std::vector<std::string> descriptorsOfAChild() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {"no pipe"};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl("/bin/sh", "sh", "-c",
                "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        if (line.find("/proc/") != std::string::npos) continue;  // the glob's own
        // The shell's own pipes differ from run to run; a socket is told by its kind alone.
        for (const char* kind : {"pipe:", "socket:"})
            if (const size_t found = line.find(kind); found != std::string::npos)
                line.erase(found + std::strlen(kind));
        lines.push_back(line);
    }
    return lines;
}

TEST_F(NetQuery, NoDescriptorOfARequestReachesAProgramTheHostStarts) {
    LoopbackServer secure(LoopbackServer::Tls::On);
    box.env["SORN_HTTP_CA_FILE"] = secure.certificateFile();
    box.env["SORN_COOKIE_FILE"] = box.root() + "/cookies.txt";
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        const std::vector<std::string> before = descriptorsOfAChild();
        SORNERROR er;
        uint32_t length = 0;
        for (const LoopbackServer* to : {server, &secure}) {
            EXPECT_TRUE(
                lib.get<Request>("QueryUrl")(to->url("/body?size=5").c_str(), &length, &er));
            EXPECT_TRUE(lib.get<Request>("QueryUrl")(
                to->url("/cookie/set?c=a%3D1%3B%20Max-Age%3D900").c_str(), &length, &er));
        }
        EXPECT_TRUE(lib.get<Request>("PostUrl")(server->url("/echo?a=1").c_str(), &length, &er));
        using Download = bool(const char*, const char*, LPSORNERROR);
        EXPECT_TRUE(lib.get<Download>("DownloadFileFromUrl")(secure.url("/body?size=5").c_str(),
                                                             (box.root() + "/d.bin").c_str(), &er));
        EXPECT_EQ(descriptorsOfAChild(), before);
    }));
}

}  // namespace
}  // namespace sorn::test
