// The Win32 internet backend as the subsystems see it: the failure cause in words, the
// progress hook and a stop from it, as the POSIX backend gives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "parity/web_server.h"
#include "platform/http.h"
#include "platform/transfer_causes.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::DownloadOutcome;
using platform::DownloadRequest;

DownloadRequest requestFor(const std::string& url, const std::string& path) {
    DownloadRequest request;
    request.url = url;
    request.path = path;
    request.timeoutMs = 5000;
    return request;
}

TEST(Win32Http, TheProgressHookSeesTheBytesAndCanStopTheDownload) {
    WebServer server;
    server.setFile("a.bin", std::string(256 * 1024, 'a'));
    TempDir dir;
    DownloadRequest request = requestFor(server.url("/file/a.bin"), dir.path() + "\\a.bin");
    uint64_t seen = 0;
    uint64_t announced = 0;
    // Each call overwrites both values, so after the download they hold what the last call
    // reported: 262144 bytes received of 262144 announced.
    request.progress = [&](uint64_t received, uint64_t total) {
        seen = received;
        announced = total;
        return true;
    };
    EXPECT_EQ(platform::Http::real().download(request).outcome, DownloadOutcome::Done);
    EXPECT_EQ(seen, 256u * 1024);
    EXPECT_EQ(announced, 256u * 1024);

    // The same request goes out again under a new path, so a file found there could not come from
    // the first download.
    request.path = dir.path() + "\\stopped.bin";
    // Returning false asks for the stop, here at the first call of the hook.
    request.progress = [](uint64_t, uint64_t) { return false; };
    const platform::DownloadResult stopped = platform::Http::real().download(request);
    EXPECT_EQ(stopped.outcome, DownloadOutcome::Failed);
    EXPECT_EQ(stopped.cause, platform::kStoppedByHost);
    // The lookup fails when nothing has that name, so this shows that a stopped download leaves no
    // partial file.
    EXPECT_EQ(::GetFileAttributesA(request.path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Http, AFailedDownloadSaysWhy) {
    WebServer server;
    TempDir dir;
    struct Case {
        std::string url;
        uint64_t maxBytes;
        std::string cause;
    } cases[] = {
        {server.url("/status/404"), 0, platform::serverAnswered(404)},
        {server.url("/big?bytes=1048576"), 65536, platform::answerTooLarge(65536)},
    };
    // The first case fails by the status, the second by its size: 1048576 bytes are offered where
    // 65536 are allowed, and the cause has to name the limit, not the size.
    for (const Case& c : cases) {
        DownloadRequest request = requestFor(c.url, dir.path() + "\\x.bin");
        request.maxBytes = c.maxBytes;
        const platform::DownloadResult result = platform::Http::real().download(request);
        EXPECT_EQ(result.outcome, DownloadOutcome::Failed) << c.url;
        EXPECT_EQ(result.cause, c.cause) << c.url;
    }
}

}  // namespace
}  // namespace sorn::test
