// The query routine: fetch through a temporary file, read back under its mutex, and the
// file removed whatever happened.
#include <gtest/gtest.h>

#include "net/internet_services.h"
#include "net_fixture.h"
#include "platform/posix/durable.h"
#include "support/temp_dir.h"

namespace sorn::net {
namespace {

using platform::fake::faults;
using QueryRoutine = test::NetFixture;

// Covers bodies of known length, an empty one, one with a zero byte and one sent in chunks. A
// fresh InternetServices per case keeps a response from leaking into the next.
TEST_F(QueryRoutine, ResponseOfASuccessfulFetch) {
    struct Case {
        std::string path;
        std::string response;
    };
    // The response ends at the first zero byte: seven bytes with a zero at offset 3 leave "abc".
    // The chunked case is 100 chunks of 3 bytes, joined to 300.
    const Case cases[] = {
        {"/body?size=5000", test::LoopbackServer::patternBytes(5000)},
        {"/status/204", ""},
        {"/zero?at=3&size=7", "abc"},
        {"/chunked?count=100&size=3", test::LoopbackServer::patternBytes(300)},
    };
    for (const Case& c : cases) {
        InternetServices services;
        EXPECT_TRUE(services.QueryUrl(server->url(c.path).c_str())) << c.path;
        EXPECT_EQ(services.response, c.response) << c.path;
        EXPECT_EQ(services.errorText, "") << c.path;
        EXPECT_TRUE(filesInFolder().empty()) << c.path;
    }
}

TEST_F(QueryRoutine, FailedDownloadQuotesTheUrl) {
    const std::string url = server->url("/status/500?rnd=7");
    InternetServices services;
    EXPECT_FALSE(services.QueryUrl(url.c_str()));
    // The URL is quoted in full, query string included, so the text can be matched exactly.
    EXPECT_EQ(services.errorText, "Failed at downloadFileFromURL() where URL = '" + url + "'");
    EXPECT_EQ(services.response, "");
    EXPECT_TRUE(filesInFolder().empty());
}

// A null URL is told apart from a failed download by its empty errorText.
TEST_F(QueryRoutine, NullUrlFailsWithoutText) {
    InternetServices services;
    EXPECT_FALSE(services.QueryUrl(nullptr));
    EXPECT_EQ(services.errorText, "");
    EXPECT_TRUE(http.downloads().empty());
}

TEST_F(QueryRoutine, NoTemporaryFileMeansNoDownload) {
    for (const char* call : {"GetTempPath", "GetTempFileName"}) {
        // Dropping the fault of the previous round leaves just the named call failing, so both
        // ways of losing the temporary file are tried separately.
        faults().clear();
        faults().fail(call, 28);
        InternetServices services;
        EXPECT_FALSE(services.QueryUrl(server->url("/body?size=1").c_str())) << call;
        // rfind with position 0 matches only at the start, which makes this a prefix check.
        EXPECT_EQ(services.errorText.rfind("Failed at downloadFileFromURL() where URL = '", 0), 0u);
        EXPECT_TRUE(http.downloads().empty()) << call;
    }
}

TEST_F(QueryRoutine, ReadBackFailuresNameTheTemporaryFile) {
    // The read-back goes through the temporary's own descriptor: its seek, size and read
    // can fail.
    for (const char* call : {"SetFilePointer", "GetFileSize", "ReadFile"}) {
        faults().clear();
        faults().fail(call, 13);
        // Records of the previous round are dropped with its fault, so each round starts alike.
        system.clearRecords();
        InternetServices services;
        EXPECT_FALSE(services.QueryUrl(server->url("/body?size=10").c_str())) << call;
        // The download itself worked here, so the message names the file, not the URL.
        EXPECT_EQ(services.errorText.rfind("Failed to read from file ('" + dir.path() + "/", 0), 0u)
            << call << ": " << services.errorText;
        // The file's name depends on the folder's file system: where unnamed files can be made, a
        // fixed placeholder stands in the message, otherwise a real name with its own ending.
        const std::string end = test::makesUnnamedFiles(dir.path())
                                    ? "/" + std::string(platform::posix::kUnnamedTemporary) + "')"
                                    : ".sorn-tmp')";
        // Only the two ends of the message are compared, because the middle of a real temporary
        // name differs from run to run.
        EXPECT_EQ(services.errorText.substr(services.errorText.size() - end.size()), end) << call;
        EXPECT_EQ(services.response, "") << call;
        // The fault is lifted before the folder is listed, so the check itself runs without an
        // injected failure.
        faults().clear();
        EXPECT_TRUE(filesInFolder().empty()) << call;
    }
}

}  // namespace
}  // namespace sorn::net
