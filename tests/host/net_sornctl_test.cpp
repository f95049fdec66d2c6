// sornctl's web commands against the loopback server: the results a person reads, the
// JSON form, and exit code 1 on failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/host_library.h"
#include "support/loopback_server.h"

namespace sorn::test {
namespace {

// Runs sornctl commands against one loopback server and compares the exit code and printed text
// with what is expected. The server is shared by the whole suite, while each test gets its own
// sandbox for files and environment. A test builds a command line from the server's URL, runs it
// in the sandbox, then checks the result and, for the small download, the file on disk.
class NetCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new LoopbackServer;
        // These nine bytes are served at /file/check, which both the download and the query tests
        // read.
        server->setFile("check", "123456789");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Static because gtest builds a new fixture object for each test; valid only between the
    // suite's set-up and tear-down.
    static inline LoopbackServer* server = nullptr;
    // Members are built before this body runs, so box is ready although it is declared below.
    NetCommands() { box.env["SORN_PROBE_HOST"] = "localhost"; }
    HostSandbox box;
};

TEST_F(NetCommands, DownloadWithChecksum) {
    // The test does not create the folder d itself before the download.
    const std::string destination = box.root() + "/d/check.txt";
    const CommandRun run = sornctl(
        box, "download '" + server->url("/file/check") + "' '" + destination + "' --checksum");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // 0xCBF43926 is the standard CRC-32 check value for the text "123456789".
    EXPECT_EQ(run.output, "ok: yes\nfile: " + destination + "\nsize: 9\nchecksum: 0xCBF43926\n");
    EXPECT_EQ(readFile(destination), "123456789");
}

// The export's size is 32 bits wide: a larger file shows its own size, the export's beside.
TEST_F(NetCommands, AFileOverFourGibibytesShowsItsRealSize) {
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits; the expected export size is the
    // 32-bit maximum, 4294967295, instead.
    const std::string destination = box.root() + "/large.bin";
    const CommandRun run = sornctl(box, "download '" + server->url("/big?bytes=4294967297") +
                                            "' '" + destination + "' --checksum");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with("ok: yes\nfile: " + destination +
                                       "\nsize: 4294967297\nexport size: 4294967295\nchecksum: 0x"))
        << run.output;
    // The EXPECT checks above do not end the test, so the large file is removed even when one
    // fails.
    std::filesystem::remove(destination);
}

TEST_F(NetCommands, FailuresExitOneWithTheRecordInWords) {
    const CommandRun download =
        sornctl(box, "download '" + server->url("/status/404") + "' '" + box.root() + "/x'");
    EXPECT_EQ(download.exitCode, 1);
    // The record's own text stays exact; the cause in words, when known, comes beside it.
    EXPECT_TRUE(download.output.starts_with("sornctl: the download failed")) << download.output;
    // Checking only the start and the end leaves room for differing cause wording between them.
    EXPECT_TRUE(download.output.ends_with(
        ": URLDownloadToFile() failed (error code 3, extended code 0x0)\n"))
        << download.output;
    const CommandRun json = sornctl(box, "--json download '' ''");
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.output,
              "{\"ok\":false,\"reason\":\"no URL and no destination given\",\"cause\":\"\","
              "\"error_code\":5,\"extended_code\":3,\"message\":\"Some Error\"}\n");
    const CommandRun post = sornctl(box, "post '" + server->url("/status/410") + "'");
    EXPECT_EQ(post.exitCode, 1);
    EXPECT_TRUE(
        post.output.ends_with(": HTTP Status = 410 Gone  - the resource is no longer "
                              "available (error code 100, extended code 0x0)\n"))
        << post.output;
}

TEST_F(NetCommands, QueryPostAndProbe) {
    const CommandRun query = sornctl(box, "query '" + server->url("/file/check") + "'");
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_EQ(query.output, "123456789\n");
    // The single quotes keep & and " inside one argument. The length, 7, counts the raw a=1&b="
    // without the backslash that JSON adds.
    const CommandRun post = sornctl(box, "--json post '" + server->url("/echo?a=1&b=\"") + "'");
    EXPECT_EQ(post.exitCode, 0);
    EXPECT_EQ(post.output, "{\"ok\":true,\"length\":7,\"response\":\"a=1&b=\\\"\"}\n");
    const CommandRun probe = sornctl(box, "probe");
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.output, "connected: yes\n");
}

}  // namespace
}  // namespace sorn::test
