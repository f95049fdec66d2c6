// The keyring lookup itself, each in a fresh process against the real daemon: what it answers
// for each state of the keyring, that a lookup alone makes nothing, and that an item under our
// schema that holds no key of ours is neither used nor replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/posix/keyring.h"
#include "support/host_library.h"
#include "support/private_keyring.h"

namespace sorn::test {
namespace {

using platform::posix::KeyringAnswer;
using platform::posix::keyringKey;

// Longer than the lookup's limit, shorter than the bus's own 25 s reply timeout.
constexpr unsigned kWatchdogSeconds = 15;
constexpr const char* kOurItem = "application sorn key-version 1";

std::string hexOf(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    return hex;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Runs keyringKey in a fresh process of the sandbox; the answer, and the key when found.
std::optional<KeyringAnswer> lookUp(const HostSandbox& box, bool create,
                                    std::string* keyHex = nullptr) {
    const std::string answerFile = box.root() + "/answer";
    writeFile(answerFile, "");
    EXPECT_TRUE(box.run([&](HostLibrary&) {
        ::alarm(kWatchdogSeconds);
        uint8_t key[platform::posix::kKeyringKeyBytes] = {};
        const KeyringAnswer answer = keyringKey(create, key);
        writeFile(answerFile, std::to_string(static_cast<int>(answer)) + " " +
                                  (answer == KeyringAnswer::Found ? hexOf(key, sizeof key) : ""));
    }));
    const std::string line = readFile(answerFile);
    if (keyHex) *keyHex = line.size() > 2 ? line.substr(2) : "";
    if (line.empty()) return std::nullopt;
    return static_cast<KeyringAnswer>(line[0] - '0');
}

TEST(KeyringLookup, MissingUntilMadeThenFoundAndTheSameInEveryProcess) {
    PrivateKeyring keyring;
    SORN_REQUIRE_KEYRING(keyring);
    HostSandbox box;
    box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
    EXPECT_EQ(lookUp(box, false), KeyringAnswer::Missing);
    EXPECT_EQ(keyring.storedKey(), "");  // looking makes nothing
    std::string made, found;
    EXPECT_EQ(lookUp(box, true, &made), KeyringAnswer::Found);
    EXPECT_EQ(made.size(), 64u);
    EXPECT_EQ(trimmed(keyring.storedKey()), made);
    EXPECT_EQ(lookUp(box, false, &found), KeyringAnswer::Found);
    EXPECT_EQ(found, made);
    EXPECT_EQ(lookUp(box, true, &found), KeyringAnswer::Found);
    EXPECT_EQ(found, made);  // an existing key is never replaced
}

TEST(KeyringLookup, EachStateOfTheKeyringAnswersWithoutMakingAKey) {
    struct Case {
        const char* name;
        std::function<bool(HostSandbox&, PrivateKeyring&)> stage;
        KeyringAnswer answer;   // for a lookup with and without `create`
        const char* itemAfter;  // what our item holds afterwards ("" for none)
    };
    const char* const kNotAKey = "not a key of ours";
    const Case cases[] = {
        {"no session bus",
         [](HostSandbox& box, PrivateKeyring&) {
             box.env.erase("DBUS_SESSION_BUS_ADDRESS");
             return true;
         },
         KeyringAnswer::Absent, ""},
        {"daemon stopped",
         [](HostSandbox&, PrivateKeyring& keyring) {
             keyring.stopDaemon();
             return true;
         },
         KeyringAnswer::Absent, ""},
        {"login keyring locked",
         [](HostSandbox&, PrivateKeyring& keyring) { return keyring.lockLogin(); },
         KeyringAnswer::Locked, ""},
        {"item under our schema holds no key",
         [&](HostSandbox&, PrivateKeyring& keyring) {
             keyring.secretTool(
                 "store --label=other xdg:schema sorn.ProtectionKey " + std::string(kOurItem),
                 kNotAKey);
             return trimmed(keyring.storedKey()) == kNotAKey;
         },
         KeyringAnswer::Refused, kNotAKey},
        {"daemon silent",
         [](HostSandbox&, PrivateKeyring& keyring) {
             keyring.pauseDaemon();
             return true;
         },
         KeyringAnswer::NoAnswer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateKeyring keyring;
        SORN_REQUIRE_KEYRING(keyring);
        HostSandbox box;
        box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
        ASSERT_TRUE(c.stage(box, keyring));
        EXPECT_EQ(lookUp(box, false), c.answer);
        EXPECT_EQ(lookUp(box, true), c.answer);
        keyring.resumeDaemon();
        EXPECT_EQ(trimmed(keyring.storedKey()), c.itemAfter);
    }
}

}  // namespace
}  // namespace sorn::test
