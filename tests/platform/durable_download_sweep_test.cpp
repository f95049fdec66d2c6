// The download's file swept like every other writer of the file layer: each call fails
// once in turn, and a power cut is modelled after each call of a clean run. The
// destination is the old file or the whole download, and a failure is reported whenever
// it is not the download.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/cookie_jar.h"
#include "platform/http.h"
#include "support/durable_sweep.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

struct DestinationRow {
    const char* name;
    std::optional<std::string> before;  // none: no file at the destination
};

void PrintTo(const DestinationRow& row, std::ostream* out) {
    *out << row.name;
}

class DurableDownloadSweep : public ::testing::TestWithParam<DestinationRow> {
protected:
    static void SetUpTestSuite() { server = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // No cookie file: only the download's own file goes through the file layer.
    void SetUp() override { platform::CookieJar::real().setLocation({}); }

    static LoopbackServer* server;
    TempDir dir;
    platform::fake::FakeFileSystem files;
};

LoopbackServer* DurableDownloadSweep::server = nullptr;

TEST_P(DurableDownloadSweep, DestinationIsOldOrNewAfterEveryFaultAndPowerCut) {
    const DestinationRow& row = GetParam();
    const std::string path = dir.file("forecast.xml");
    const std::string after = "<forecast>" + LoopbackServer::patternBytes(5000) + "</forecast>\n";
    server->setFile("forecast", after);
    const auto prepare = [&] {
        std::filesystem::remove(path);
        if (row.before) writeFile(path, *row.before);
    };
    const auto download = [&] {
        platform::DownloadRequest request;
        request.url = server->url("/file/forecast");
        request.path = path;
        request.timeoutMs = 10000;
        const platform::DownloadResult result = platform::http().download(request);
        const bool done = result.outcome == platform::DownloadOutcome::Done;
        EXPECT_NE(done, !result.cause.empty()) << "a failure gives its cause: " << result.cause;
        return done;
    };

    DurableWrite write{path, prepare, download, row.before, after, ""};
    write.writeLimit = 1000;  // the body goes to the file in several writes
    EXPECT_GT(sweepFaults(files, write).faults, 5);
    EXPECT_GT(crashAtEveryStep(files, write).faults, 5);
}

INSTANTIATE_TEST_SUITE_P(Destinations, DurableDownloadSweep,
                         ::testing::Values(DestinationRow{"Existing", "<forecast>old</forecast>\n"},
                                           DestinationRow{"Missing", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sorn::test
