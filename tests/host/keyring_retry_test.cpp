// A keyring that stalls once (its daemon stopped with SIGSTOP, then resumed): the process
// asks it again at the first call that needs the key 10 s after the lookup that timed out,
// not before, and from then on reads and writes the digest under it. Each child runs this
// program's own copy of the library, started as a load starts it, with the retry clock
// under the test's hand, so no test sleeps through the 10 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "digest_sandbox.h"
#include "platform/posix/monotonic_clock.h"
#include "sorn/profile.h"
#include "support/private_keyring.h"

namespace sorn::test {
namespace {

using std::chrono::seconds;

// Longer than a few lookups at the library's limit, shorter than the bus's own 25 s reply
// timeout: a call that waits on a silent keyring without a limit of its own is caught.
constexpr unsigned kWatchdogSeconds = 20;

// A clock that stands still unless the test moves it.
class SteppedClock final : public platform::posix::MonotonicClock {
public:
    TimePoint now() override { return start_ + elapsed; }
    seconds elapsed{0};

private:
    const TimePoint start_ = std::chrono::steady_clock::now();
};

// Runs `body` in a child of the sandbox on this program's copy of the library.
bool runWithClock(const HostSandbox& box, const std::function<void(SteppedClock&)>& body) {
    return box.run([&](HostLibrary&) {
        ::alarm(kWatchdogSeconds);
        SteppedClock clock;
        const platform::ScopedSeam<platform::posix::MonotonicClock> seam(clock);
        theApp().InitInstance();
        body(clock);
    });
}

std::string digestNow() {
    return GetUserInfo().credentialDigest;
}

void setNow(const char* digest, const char* email = nullptr) {
    USER_INFO ui = digestRecord(digest, email);
    SetUserInfo(&ui);
}

class KeyringRetry : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keyring.ready()) GTEST_SKIP() << "keyring daemon cannot start: " << keyring.failure();
        box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
        writeDigest(box, "MD5:before");
        ASSERT_EQ(storedForm(box), kKeyringForm);
        keyring.pauseDaemon();
    }

    PrivateKeyring keyring;
    HostSandbox box;
};

TEST_F(KeyringRetry, ReadsTheDigestAgainTenSecondsAfterTheLastLookupTimedOut) {
    box.debug();
    box.setLogTo("w");
    const size_t seen = box.debug().messages().size();
    EXPECT_TRUE(runWithClock(box, [&](SteppedClock& clock) {
        EXPECT_EQ(digestNow(), "");  // asked; no answer within the limit
        clock.elapsed = seconds(10);
        EXPECT_EQ(digestNow(), "");  // asked again; still silent
        keyring.resumeDaemon();
        clock.elapsed = seconds(19);
        EXPECT_EQ(digestNow(), "");  // not asked again within 10 s of the last timeout
        clock.elapsed = seconds(20);
        EXPECT_EQ(digestNow(), "MD5:before");
        keyring.pauseDaemon();
        EXPECT_EQ(digestNow(), "MD5:before");  // the key found is kept
        keyring.resumeDaemon();
    }));
    const std::string get = "IniDllInterface::GetUserInfo() - ";
    const std::string silent = get +
                               "credential digest reads as none: the login keyring did not "
                               "answer in time";
    const std::vector<std::string> lines = traceMessages(box.debug().messages());
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
        (std::vector<std::string>{
            get + "Entering Function: ", silent,
            get + "Exiting Function: ", get + "Entering Function: ", silent,
            get + "Exiting Function: ", get + "Entering Function: ", silent,
            get + "Exiting Function: ", get + "Entering Function: ", get + "Exiting Function: ",
            get + "Entering Function: ", get + "Exiting Function: "}));
}

TEST_F(KeyringRetry, WritesUnderTheKeyFileDuringTheStallAndUnderTheKeyringAfterIt) {
    EXPECT_TRUE(runWithClock(box, [&](SteppedClock& clock) {
        setNow("MD5:during");  // asked; no answer within the limit
        EXPECT_EQ(storedForm(box), kKeyFileForm);
        EXPECT_EQ(digestNow(), "MD5:during");
        keyring.resumeDaemon();
        clock.elapsed = seconds(9);
        setNow(nullptr, "a@x");
        EXPECT_EQ(storedForm(box), kKeyFileForm);  // not asked again within 10 s
        clock.elapsed = seconds(10);
        setNow(nullptr, "b@x");
        EXPECT_EQ(storedForm(box), kKeyringForm);
        EXPECT_EQ(digestNow(), "MD5:during");
        setNow("MD5:after");
        EXPECT_EQ(storedForm(box), kKeyringForm);
        EXPECT_EQ(digestNow(), "MD5:after");
    }));
    EXPECT_EQ(readDigest(box), "MD5:after");  // and in a process of its own
    expectNoFormOf(box, "during");
}

}  // namespace
}  // namespace sorn::test
