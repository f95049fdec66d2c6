// The connectivity probe: the lookup first, the image download only when it fails, and
// the debugger message of each failed test.
#include <gtest/gtest.h>

#include "net/internet_services.h"
#include "net_fixture.h"

namespace sorn::net {
namespace {

using platform::fake::faults;

// The prefix of the expected debugger messages; tests append the part that tells which step
// failed.
constexpr const char* kSignature = "InternetServices::connectedToInternet() - ";

// Gives the probe a host name to look up and an image on the loopback server. The name is not
// resolvable until a test adds it to the lookup, so a test chooses which of the two steps
// succeeds.
class Probe : public test::NetFixture {
protected:
    Probe() {
        theApp().m_settings.probeHost = "probe.test";
        theApp().m_settings.probeImageUrl = server->url("/file/blank.gif");
        server->setFile("blank.gif", "GIF89a");
        theApp().m_cacheBust = true;  // has no effect on the probe
    }
    // The place where the downloaded image lands. Its presence shows that the second step ran, its
    // absence that the lookup was enough.
    std::string probeFile() const { return dir.file("blank.gif"); }
};

TEST_F(Probe, LookupSucceeds) {
    lookup.resolvable.insert("probe.test");
    EXPECT_TRUE(InternetServices::connectedToInternet());
    // The socket library is started once and must be released once, even though the lookup in
    // between succeeded.
    EXPECT_EQ(faults().calls("WSAStartup"), 1);
    EXPECT_EQ(faults().calls("WSACleanup"), 1);
    EXPECT_TRUE(system.debugMessages().empty());
    EXPECT_TRUE(http.downloads().empty());
    EXPECT_FALSE(test::exists(probeFile()));
}

TEST_F(Probe, LookupFailsAndTheDownloadSucceeds) {
    faults().fail("gethostbyname", 11001);
    EXPECT_TRUE(InternetServices::connectedToInternet());
    // The failed lookup is still reported although the probe as a whole succeeds.
    EXPECT_EQ(system.debugMessages(),
              std::vector<std::string>{std::string(kSignature) + "gethostbyname() failed."});
    EXPECT_EQ(test::readFile(probeFile()), "GIF89a");
    ASSERT_EQ(http.downloads().size(), 1u);
    EXPECT_EQ(http.downloads()[0].url, server->url("/file/blank.gif"));  // no cache-buster
}

TEST_F(Probe, BothFail) {
    faults().fail("gethostbyname", 11001);
    // The constructor set a working image, so the address is replaced here, before the probe reads
    // it.
    theApp().m_settings.probeImageUrl = server->url("/status/404");
    EXPECT_FALSE(InternetServices::connectedToInternet());
    // The messages come in the order of the attempts, lookup first, and the comparison is of the
    // whole list.
    EXPECT_EQ(system.debugMessages(),
              (std::vector<std::string>{
                  std::string(kSignature) + "gethostbyname() failed.",
                  std::string(kSignature) + "The request failed.  We were unable to download '" +
                      server->url("/status/404") + "'; URLDownloadToFile() failed"}));
}

TEST_F(Probe, SocketStartFailsSoTheDownloadIsTriedAtOnce) {
    faults().fail("WSAStartup", 10091);
    // The name would resolve, so the missing lookup can only come from the failed start.
    lookup.resolvable.insert("probe.test");
    EXPECT_TRUE(InternetServices::connectedToInternet());
    EXPECT_EQ(faults().calls("gethostbyname"), 0);
    // A start that failed has nothing to release, so the cleanup call must be absent too.
    EXPECT_EQ(faults().calls("WSACleanup"), 0);
    EXPECT_EQ(system.debugMessages(),
              std::vector<std::string>{std::string(kSignature) + "WSAStartup() failed."});
    EXPECT_TRUE(test::exists(probeFile()));
}

TEST_F(Probe, NoTemporaryFolderFailsTheDownload) {
    faults().fail("gethostbyname", 11001);
    // With no folder to put the image in, the probe gives up before it asks the server for
    // anything.
    faults().fail("GetTempPath", 0);
    EXPECT_FALSE(InternetServices::connectedToInternet());
    EXPECT_TRUE(http.downloads().empty());
    // The size is asserted fatally because the next line indexes the second message.
    ASSERT_EQ(system.debugMessages().size(), 2u);
    // The text stops after "'; " since URLDownloadToFile() was never reached and has no failure to
    // add, unlike in BothFail.
    EXPECT_EQ(system.debugMessages()[1], std::string(kSignature) +
                                             "The request failed.  We were unable to download '" +
                                             server->url("/file/blank.gif") + "'; ");
}

}  // namespace
}  // namespace sorn::net
