// The internet families through the loaded sorn.dll on the system's own services (the URL
// download service, WinINet, Windows Sockets and the cookie store), against a server in
// this test program.
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "parity/web_server.h"
#include "sorn/sorn.h"
#include "support/host_web.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class HostNet : public HostWeb {
protected:
    std::string response(LoadedLibrary& lib, uint32_t length) {
        std::string text(length + 1, 'x');
        lib.get<decltype(GetQueryUrlResponse)>("GetQueryUrlResponse")(
            text.data(), static_cast<int32_t>(text.size()));
        return text.substr(0, std::strlen(text.c_str()));
    }
};

TEST_F(HostNet, QueryReadsTheAnswerThroughATemporaryFile) {
    server.setFile("q", "hello query");
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    auto query = lib.get<decltype(QueryUrl)>("QueryUrl");
    uint32_t length = 99;
    SORNERROR error{};
    ASSERT_TRUE(query(server.url("/file/q").c_str(), &length, &error)) << error.errorMessage;
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(response(lib, length), "hello query");
    EXPECT_TRUE(entriesOf(temp.path()).empty()) << "the temporary file is left";

    const std::string missing = server.url("/status/404");
    EXPECT_FALSE(query(missing.c_str(), &length, &error));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(error.errorCode, 100);
    EXPECT_STREQ(error.errorMessage,
                 ("Failed at downloadFileFromURL() where URL = '" + missing + "'").c_str());
    EXPECT_TRUE(entriesOf(temp.path()).empty());
}

TEST_F(HostNet, PostSendsTheFormAndKeepsTheAnswer) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    auto post = lib.get<decltype(PostUrl)>("PostUrl");
    uint32_t length = 0;
    SORNERROR error{};
    ASSERT_TRUE(post(server.url("/echo?a=1&b=2").c_str(), &length, &error)) << error.errorMessage;
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(response(lib, length), "a=1&b=2");
    const std::vector<WebServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/echo");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].headers.at("user-agent"),
              "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");

    EXPECT_FALSE(post(server.url("/status/404").c_str(), &length, &error));
    EXPECT_EQ(error.errorCode, 100);
    EXPECT_EQ(std::string(error.errorMessage).rfind("HTTP Status = 404", 0), 0u)
        << error.errorMessage;
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(response(lib, 0), "");
}

TEST_F(HostNet, DownloadWritesTheFileWithItsSizeAndChecksum) {
    server.setFile("nine", "123456789");
    TempDir dir;
    const std::string destination = dir.path() + "\\sub\\nine.bin";
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    auto download = lib.get<decltype(DownloadFileFromUrlEx)>("DownloadFileFromUrlEx");
    uint32_t size = 0;
    char checksum[16] = {};
    SORNERROR error{};
    ASSERT_TRUE(download(server.url("/file/nine").c_str(), destination.c_str(), &size, checksum,
                         sizeof checksum, &error))
        << error.errorMessage;
    EXPECT_EQ(size, 9u);
    EXPECT_STREQ(checksum, "0xCBF43926");
    EXPECT_EQ(readFile(destination), "123456789");

    // A failed download leaves the destination as it was, and no partial file beside it.
    auto plain = lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl");
    EXPECT_FALSE(plain(server.url("/status/404").c_str(), destination.c_str(), &error));
    EXPECT_EQ(error.errorCode, 3);
    EXPECT_STREQ(error.errorMessage, "URLDownloadToFile() failed");
    EXPECT_EQ(readFile(destination), "123456789");
    EXPECT_EQ(entriesOf(dir.path() + "\\sub"), std::vector<std::string>{"nine.bin"});

    EXPECT_FALSE(plain("no scheme at all", destination.c_str(), &error));
    EXPECT_EQ(error.errorCode, 3);
    EXPECT_STREQ(error.errorMessage, "URLDownloadToFile() failed (hr == MK_E_SYNTAX)");
}

// The server announces 100 bytes, sends 5, falls silent and closes: the download service
// reports success, and the announced length tells the cut.
TEST_F(HostNet, ATransferCutShortFailsAndLeavesNoFile) {
    TempDir dir;
    const std::string destination = dir.path() + "\\cut.bin";
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    EXPECT_FALSE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        server.url("/stall").c_str(), destination.c_str(), &error));
    EXPECT_EQ(error.errorCode, 3);
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// The server falls silent mid-answer and holds the connection: the download gives up after
// the no-progress limit while the server still holds it, fails as any failed download does,
// and leaves the old destination whole with nothing beside it. A transfer that takes longer
// than the limit but keeps moving is no stall.
TEST_F(HostNet, AStalledDownloadGivesUpAfterTheLimit) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1000");
    TempDir dir;
    const std::string destination = dir.path() + "\\kept.bin";
    writeFile(destination, "the old file");
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t size = 7;
    char checksum[11] = "untouched";
    SORNERROR error{};
    EXPECT_FALSE(lib.get<decltype(DownloadFileFromUrlEx)>("DownloadFileFromUrlEx")(
        server.url("/stall?ms=20000").c_str(), destination.c_str(), &size, checksum,
        sizeof checksum, &error));
    EXPECT_TRUE(server.stalling()) << "the download waited for the server to close";
    EXPECT_EQ(error.errorCode, 3);
    EXPECT_STREQ(error.errorMessage, "URLDownloadToFile() failed");
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(checksum, "untouched");
    EXPECT_EQ(readFile(destination), "the old file");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"kept.bin"});

    WebServer steady;  // the first server is still held by the silent answer
    EXPECT_TRUE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        steady.url("/trickle?bytes=65536&chunk=16384&ms=400").c_str(), destination.c_str(), &error))
        << error.errorMessage;
    EXPECT_EQ(readFile(destination), std::string(65536, 't'));
}

// The same silence in the answer to a post: the limit ends the wait while the server still
// holds the connection, and the post counts what whole reads delivered.
TEST_F(HostNet, APostGivesUpOnASilentAnswer) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1000");
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 99;
    SORNERROR error{};
    EXPECT_TRUE(lib.get<decltype(PostUrl)>("PostUrl")(server.url("/stall?ms=20000").c_str(),
                                                      &length, &error));
    EXPECT_TRUE(server.stalling()) << "the post waited for the server to close";
    EXPECT_EQ(std::string("stall").substr(0, length), response(lib, length));
}

// The limits are set on the library's own handles: the host's process-wide settings of the
// system's internet services stay as the host left them.
TEST_F(HostNet, RequestsLeaveTheProcessWideLimitsAlone) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1234");
    server.setFile("a.txt", "a");
    const auto processLimit = [] {
        DWORD value = 0;
        DWORD size = sizeof value;
        ::InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &value, &size);
        return value;
    };
    const DWORD before = processLimit();
    TempDir dir;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    EXPECT_TRUE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        server.url("/file/a.txt").c_str(), (dir.path() + "\\a.txt").c_str(), &error));
    EXPECT_EQ(processLimit(), before);
}

TEST_F(HostNet, ProbeLooksUpThenDownloadsTheImage) {
    {
        ScopedEnvironment host("SORN_PROBE_HOST", "localhost");
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        EXPECT_TRUE(lib.get<decltype(ConnectedToInternet)>("ConnectedToInternet")());
        EXPECT_TRUE(entriesOf(temp.path()).empty());
    }
    server.setFile("blank.gif", "GIF89a");
    ScopedEnvironment host("SORN_PROBE_HOST", "no-such-host.invalid");
    ScopedEnvironment image("SORN_PROBE_IMAGE_URL", server.url("/file/blank.gif").c_str());
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_TRUE(lib.get<decltype(ConnectedToInternet)>("ConnectedToInternet")());
    EXPECT_EQ(readFile(temp.path() + "\\blank.gif"), "GIF89a");
}

TEST_F(HostNet, CookiesTheServerSetsAreKeptBySystemAndSentAgain) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    auto query = lib.get<decltype(QueryUrl)>("QueryUrl");
    uint32_t length = 0;
    SORNERROR error{};
    ASSERT_TRUE(query(server.url("/cookie/set?c=sorn=kept").c_str(), &length, &error));
    ASSERT_TRUE(query(server.url("/cookie/echo").c_str(), &length, &error));
    EXPECT_EQ(response(lib, length), "sorn=kept");
}

}  // namespace
}  // namespace sorn::test
