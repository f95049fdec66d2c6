// The library side of the transfer limits and reports: the query's size limit and its
// own temporary file, the progress hook, and the last failure in words.
#include <gtest/gtest.h>

#include "net/download_progress.h"
#include "net/internet_services.h"
#include "net/transfer_failure.h"
#include "net_fixture.h"

namespace sorn::net {
namespace {

using TransferLimits = test::NetFixture;

// The limit is inclusive: 4096 bytes are answered whole, while 4097 fail and leave the response
// empty, not cut to the limit. errorText reads like any failed download, so the size is named only
// in lastTransferFailure.
TEST_F(TransferLimits, QueryAnswersOverTheLimitFailAsAFailedDownload) {
    theApp().m_settings.queryMaxBytes = 4096;
    struct Case {
        std::string url;
        bool fetched;
    };
    const Case cases[] = {
        {server->url("/body?size=4096"), true},
        {server->url("/body?size=4097"), false},
        {server->faultUrl("/endless"), false},
    };
    for (const Case& c : cases) {
        InternetServices services;
        EXPECT_EQ(services.QueryUrl(c.url.c_str()), c.fetched) << c.url;
        EXPECT_EQ(services.response.size(), c.fetched ? 4096u : 0u) << c.url;
        if (!c.fetched) {
            EXPECT_EQ(services.errorText,
                      "Failed at downloadFileFromURL() where URL = '" + c.url + "'");
            EXPECT_NE(lastTransferFailure().find("larger than 4096"), std::string::npos);
        }
        EXPECT_TRUE(filesInFolder().empty()) << c.url;
    }
    // The query's body goes straight into its temporary file, with the library's limits.
    const auto downloads = http.downloads();
    // back() needs at least one record, hence the fatal check. It is the record of the last case,
    // the endless answer.
    ASSERT_FALSE(downloads.empty());
    EXPECT_TRUE(downloads.back().intoPath);
    EXPECT_EQ(downloads.back().maxBytes, 4096u);
    EXPECT_EQ(downloads.back().lowSpeed, theApp().m_settings.httpLowSpeed);
}

// Runs a query, a post and a plain download through one table, since the three share the text that
// lastTransferFailure returns.
TEST_F(TransferLimits, FailureCauseIsSetForEveryFailedRequestAndClearedOnSuccess) {
    struct Case {
        // A plain function pointer works here because the lambdas below capture nothing.
        bool (*request)(const std::string& url);
        std::string url;
        const char* cause;  // empty: the request succeeds
    };
    const auto query = [](const std::string& url) {
        return InternetServices().QueryUrl(url.c_str());
    };
    const auto post = [](const std::string& url) {
        return InternetServices().PostUrl(url.c_str());
    };
    const auto download = [](const std::string& url) {
        SORNERROR er;
        // The temporary TempDir lives until the end of the whole return expression, so its folder
        // exists throughout the download.
        return InternetServices::downloadFileFromURL(url, test::TempDir().file("f"), nullptr, &er);
    };
    // The cause is matched as a part of the text: a status line for an HTTP error, the transfer
    // library's words when no connection is made.
    const Case cases[] = {
        {download, server->url("/status/404"), "HTTP/1.1 404 Not Found"},
        {download, server->url("/body?size=3"), ""},
        {query, "http://127.0.0.1:1/", "Couldn't connect to server"},
        {query, server->url("/body?size=3"), ""},
        {post, "127.0.0.1:1/form?a=1", "Couldn't connect to server"},
        {post, server->url("/status/503"), "HTTP/1.1 503 Service Unavailable"},
        {post, server->url("/echo?a=1"), ""},
        {post, server->faultUrl("/status-close"), "header block"},
    };
    for (const Case& c : cases) {
        // A stale text is planted first. Success must wipe it and failure must replace it, so
        // neither can pass by leaving the old value alone.
        setLastTransferFailure("left over");
        EXPECT_EQ(c.request(c.url), *c.cause == '\0') << c.url;
        if (*c.cause == '\0') {
            EXPECT_EQ(lastTransferFailure(), "") << c.url;
        } else {
            EXPECT_NE(lastTransferFailure().find(c.cause), std::string::npos)
                << c.url << ": " << lastTransferFailure();
        }
    }
}

// The first download runs to its end under the hook; the second is stopped by it and must leave
// the first one's file untouched.
TEST_F(TransferLimits, ProgressHookSeesTheDownloadAndCanStopIt) {
    // Lives on this test's stack and is handed to the hook by address, so the hook has to be
    // removed before the test returns.
    struct Seen {
        uint64_t received = 0;
        uint64_t total = 0;
        uint64_t stopAt = 0;
    } seen;
    setDownloadProgressHook(
        [](const DownloadProgress& progress, void* context) {
            auto* state = static_cast<Seen*>(context);
            state->received = progress.received;
            state->total = progress.total;
            // Zero means never stop. With stopAt at 100000 the first report of 100000 bytes or
            // more returns false, which ends the transfer.
            return state->stopAt == 0 || progress.received < state->stopAt;
        },
        &seen);
    const std::string destination = dir.file("out.bin");
    // Old content shows that a successful download replaces an existing file.
    test::writeFile(destination, "old");
    SORNERROR er;
    EXPECT_TRUE(InternetServices::downloadFileFromURL(server->url("/big?bytes=300000"), destination,
                                                      nullptr, &er));
    // The hook overwrites its numbers at each report, so these are the values of the last one.
    EXPECT_EQ(seen.received, 300000u);
    EXPECT_EQ(seen.total, 300000u);

    seen.stopAt = 100000;
    // Ten times the size of the first download, which leaves plenty to come when the hook says
    // stop.
    EXPECT_FALSE(InternetServices::downloadFileFromURL(server->url("/big?bytes=3000000"),
                                                       destination, nullptr, &er));
    EXPECT_EQ(er.errorCode, 3);
    EXPECT_STREQ(er.errorMessage, "URLDownloadToFile() failed");
    EXPECT_EQ(lastTransferFailure(), "the transfer was stopped by the host");
    // Still the 300000 bytes of the first download: the stopped one neither replaced nor shortened
    // them.
    EXPECT_EQ(test::readFile(destination), test::LoopbackServer::patternBytes(300000));
    // The partial data of the stopped transfer is gone as well.
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.bin"});
    setDownloadProgressHook(nullptr, nullptr);
}

}  // namespace
}  // namespace sorn::net
