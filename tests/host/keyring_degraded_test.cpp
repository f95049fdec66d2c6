// The credential digest while the login keyring is out of reach (locked, silent, absent, or
// without our key), through the loaded library and the real keyring daemon on a private
// session bus: a new digest is never dropped, one that cannot be opened reads as none with
// the reason in the trace, and the first write after the keyring is back moves the digest
// into it under the key it had.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "digest_sandbox.h"
#include "profile/digest_state.h"
#include "support/private_keyring.h"

namespace sorn::test {
namespace {

const std::string kGet = "IniDllInterface::GetUserInfo() - ";
const std::string kSet = "IniDllInterface::SetUserInfo( LPUSER_INFO ui) - ";
const std::string kEnter = "Entering Function: ";
const std::string kExit = "Exiting Function: ";

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The trace lines of what `act` does in the sandbox.
std::vector<std::string> linesOf(HostSandbox& box, const std::function<void()>& act) {
    const size_t seen = box.debug().messages().size();
    act();
    const std::vector<std::string> all = traceMessages(box.debug().messages());
    return {all.begin() + static_cast<long>(seen), all.end()};
}

// An export's lines: entering, `inner`, exiting.
std::vector<std::string> framed(const std::string& signature,
                                const std::vector<std::string>& inner = {}) {
    std::vector<std::string> lines = {signature + kEnter};
    for (const std::string& line : inner) lines.push_back(signature + line);
    lines.push_back(signature + kExit);
    return lines;
}

using Stage = std::function<bool(HostSandbox&, PrivateKeyring&)>;

struct Loss {
    const char* name;
    Stage apply;              // false: could not be staged
    const char* reason;       // what the trace says of the keyring
    const char* newForm;      // the form a digest written meanwhile takes
    bool writeSaysWhy;        // the write says why the key file stands in
    Stage restore = nullptr;  // the keyring back as it was; none when it stays gone
};

const Loss kLosses[] = {
    {"login keyring locked",
     [](HostSandbox&, PrivateKeyring& keyring) { return keyring.lockLogin(); },
     "the login keyring is locked", kKeyFileForm, true,
     [](HostSandbox&, PrivateKeyring& keyring) { return keyring.unlockLogin(); }},
    {"daemon silent",
     [](HostSandbox&, PrivateKeyring& keyring) {
         keyring.pauseDaemon();
         return true;
     },
     "the login keyring did not answer in time", kKeyFileForm, true,
     [](HostSandbox&, PrivateKeyring& keyring) {
         keyring.resumeDaemon();
         return true;
     }},
    {"no session bus",
     [](HostSandbox& box, PrivateKeyring&) {
         box.env.erase("DBUS_SESSION_BUS_ADDRESS");
         return true;
     },
     "the login keyring is absent", kKeyFileForm, false,
     [](HostSandbox& box, PrivateKeyring& keyring) {
         box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
         return true;
     }},
    {"daemon stopped",
     [](HostSandbox&, PrivateKeyring& keyring) {
         keyring.stopDaemon();
         return true;
     },
     "the login keyring is absent", kKeyFileForm, false},
    {"keyring reset: our item removed",
     [](HostSandbox&, PrivateKeyring& keyring) {
         keyring.secretTool("clear application sorn key-version 1");
         return keyring.storedKey().empty();
     },
     "the login keyring holds no key of ours", kKeyringForm, false},
};

TEST(KeyringDegraded, DigestIsNeverDroppedAndReadsAsNoneWithTheReason) {
    for (const Loss& loss : kLosses) {
        SCOPED_TRACE(loss.name);
        PrivateKeyring keyring;
        SORN_REQUIRE_KEYRING(keyring);
        HostSandbox box;
        box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
        box.debug();
        box.setLogTo("w");
        writeDigest(box, "MD5:before");
        ASSERT_EQ(storedForm(box), kKeyringForm);
        const std::string key = trimmed(keyring.storedKey());
        ASSERT_TRUE(loss.apply(box, keyring));
        // As the command-line tool says it (this program's copy of the library).
        EXPECT_TRUE(box.run([&](HostLibrary&) {
            theApp().InitInstance();
            EXPECT_EQ(digest::describe(digest::storedDigestState()),
                      "sealed under the login keyring, which" +
                          std::string(loss.reason).substr(std::strlen("the login keyring")));
        }));

        std::string read = "(not read)";
        EXPECT_EQ(linesOf(box, [&] { read = readDigest(box); }),
                  framed(kGet, {std::string("credential digest reads as none: ") + loss.reason}));
        EXPECT_EQ(read, "");

        const std::vector<std::string> whyKeyFile = {
            std::string("credential digest sealed under the key file: ") + loss.reason};
        EXPECT_EQ(linesOf(box, [&] { writeDigest(box, "MD5:during", "new@x"); }),
                  framed(kSet, loss.writeSaysWhy ? whyKeyFile : std::vector<std::string>{}));
        EXPECT_EQ(storedValue(box.readStore(), kProfileSection, "email"), "new@x");
        EXPECT_EQ(storedForm(box), loss.newForm);
        expectNoFormOf(box, "during");
        EXPECT_EQ(readDigest(box), "MD5:during");
        if (!loss.restore) continue;

        ASSERT_TRUE(loss.restore(box, keyring));
        EXPECT_EQ(readDigest(box), "MD5:during");
        EXPECT_EQ(storedForm(box), kKeyFileForm);  // reading rewrites nothing
        // Any write moves it, one without the digest too.
        EXPECT_EQ(linesOf(box, [&] { writeRecord(box, digestRecord(nullptr, "again@x")); }),
                  framed(kSet, {"credential digest moved to the login keyring"}));
        EXPECT_EQ(storedForm(box), kKeyringForm);
        EXPECT_EQ(readDigest(box), "MD5:during");
        EXPECT_EQ(trimmed(keyring.storedKey()), key);  // under the key it had
        expectNoFormOf(box, "during");
    }
}

}  // namespace
}  // namespace sorn::test
