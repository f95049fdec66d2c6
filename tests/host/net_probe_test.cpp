// The connectivity probe through the loaded library: the lookup, the image download as
// the fallback, and the debugger messages of each failed test.
#include <gtest/gtest.h>

#include "sorn/net.h"
#include "support/host_library.h"
#include "support/loopback_server.h"

namespace sorn::test {
namespace {

using Connected = bool();

constexpr const char* kSignature = "InternetServices::connectedToInternet() - ";

// One server serves the suite. The constructor points each test's sandbox at a working image, so a
// test that wants the fallback to fail overrides that URL.
class NetProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new LoopbackServer;
        // Only the six-byte GIF signature, with no image after it: the probe goes by the transfer
        // and does not need a picture that decodes.
        server->setFile("blank.gif", "GIF89a");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    NetProbe() {
        box.debug();
        box.env["SORN_PROBE_IMAGE_URL"] = server->url("/file/blank.gif");
    }
    // Where the fallback stores the image. The file stays after the probe, so its presence tells
    // whether the fallback ran.
    std::string probeFile() const { return box.tempFolder() + "/blank.gif"; }

    static inline LoopbackServer* server = nullptr;
    HostSandbox box;
};

// A lookup that succeeds ends the probe: no message, no request and no image file.
TEST_F(NetProbe, LookupAnswers) {
    box.env["SORN_PROBE_HOST"] = "localhost";
    server->clearRequests();
    EXPECT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_TRUE(lib.get<Connected>("ConnectedToInternet")()); }));
    EXPECT_TRUE(box.debug().messages().empty());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(exists(probeFile()));
}

TEST_F(NetProbe, DownloadAnswersWhenTheLookupFails) {
    // The .invalid domain is reserved and does not resolve, so the lookup fails with or without a
    // network.
    box.env["SORN_PROBE_HOST"] = "no-such-host.invalid";
    // Switched on so that the bare request target checked below shows the probe ignoring the
    // setting.
    box.writeStore("[Software\\Corvane\\Apps\\AppData\\Debug]\ncachebust=T\n");
    server->clearRequests();
    EXPECT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_TRUE(lib.get<Connected>("ConnectedToInternet")()); }));
    // The failed lookup is reported even though the probe as a whole succeeds.
    EXPECT_EQ(box.debug().messages(),
              std::vector<std::string>{std::string(kSignature) + "gethostbyname() failed."});
    EXPECT_EQ(readFile(probeFile()), "GIF89a");
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/file/blank.gif");  // no cache-buster
}

TEST_F(NetProbe, BothFail) {
    box.env["SORN_PROBE_HOST"] = "no-such-host.invalid";
    box.env["SORN_PROBE_IMAGE_URL"] = server->url("/status/404");
    EXPECT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_FALSE(lib.get<Connected>("ConnectedToInternet")()); }));
    // One message per failed step, in the order they were tried; the second quotes the image URL
    // and the error text of the download.
    EXPECT_EQ(box.debug().messages(),
              (std::vector<std::string>{
                  std::string(kSignature) + "gethostbyname() failed.",
                  std::string(kSignature) + "The request failed.  We were unable to download '" +
                      server->url("/status/404") + "'; URLDownloadToFile() failed"}));
}

}  // namespace
}  // namespace sorn::test
