// The credential digest under the login keyring, through the loaded library and the real
// keyring daemon on a private session bus: round trips, the move from the key file, the key
// never on disk, first use from many processes, and the protection in force.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "digest_sandbox.h"
#include "platform/protection.h"
#include "profile/digest_state.h"
#include "support/private_keyring.h"

namespace sorn::test {
namespace {

using platform::ProtectionKind;

// Longer than the library's limit on a keyring call, shorter than the bus's own 25 s reply
// timeout: a call that waits on a silent keyring without a limit of its own is caught.
constexpr unsigned kWatchdogSeconds = 15;

// Only processes the sandbox starts after this call see the bus. A test that skips it, or erases
// the variable again, gets the key file instead of the keyring.
void useKeyring(HostSandbox& box, const PrivateKeyring& keyring) {
    box.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
}

// Where the key file would be. The tests check that nothing exists here while the keyring is in
// use, or after the protection was merely asked about.
std::string keyFile(const HostSandbox& box) {
    return box.dataHome() + "/sorn/key";
}

// Takes the line end off the keyring tool's output, so that the length and the digits of the key
// can be compared exactly. Leading blanks stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Two digits make one byte: "0aff" gives 0x0A and 0xFF. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Every file under the sandbox's data, config, runtime, temporary and home folders that
// holds one of `needles`.
std::vector<std::string> filesHolding(const HostSandbox& box,
                                      const std::vector<std::string>& needles) {
    std::vector<std::string> found;
    for (const std::string& folder : {box.dataHome(), box.configHome(), box.runtimeRoot(),
                                      box.tempFolder(), box.root() + "/home"}) {
        // The iterator throws when a folder does not exist, so all five must be there before the
        // search.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string content = readFile(entry.path().string());
            for (const std::string& needle : needles) {
                // A file is listed once for each needle it holds, so it can appear twice. An empty
                // needle would match every file.
                if (content.find(needle) != std::string::npos) found.push_back(entry.path());
            }
        }
    }
    return found;
}

TEST(KeyringDigest, RoundTripKeepsTheKeyInTheKeyringOnly) {
    PrivateKeyring keyring;
    SORN_REQUIRE_KEYRING(keyring);
    HostSandbox box;
    useKeyring(box, keyring);
    const std::string digest = "0123456789abcdef0123456789abcdef";
    writeDigest(box, "MD5:" + digest);
    EXPECT_EQ(storedForm(box), kKeyringForm);
    EXPECT_EQ(readDigest(box), "MD5:" + digest);
    // The second write replaces the first digest under the same keyring, so the search below also
    // catches leftovers of a value no longer stored.
    writeDigest(box, "MD5:second");
    EXPECT_EQ(readDigest(box), "MD5:second");

    const std::string keyHex = trimmed(keyring.storedKey());
    // 64 hex digits are a key of 32 bytes. The test has to stop here on an empty key, since its
    // empty needles would be found in every file.
    ASSERT_EQ(keyHex.size(), 64u) << keyHex;
    std::string upperHex = keyHex;
    for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(exists(keyFile(box)));
    // The key is sought as raw bytes and as hex in both cases, so a copy in any of these spellings
    // is found.
    EXPECT_EQ(filesHolding(box, {bytesOfHex(keyHex), keyHex, upperHex}),
              std::vector<std::string>());
    // The needles leave out the "MD5:" prefix, so a digest stored without it is found too.
    EXPECT_EQ(filesHolding(box, {digest, hexOf(digest), "second", hexOf("second")}),
              std::vector<std::string>());
}

TEST(KeyringDigest, KeyFileDigestStaysReadableAndTheNextWriteMovesItToTheKeyring) {
    PrivateKeyring keyring;
    SORN_REQUIRE_KEYRING(keyring);
    HostSandbox box;
    writeDigest(box, "MD5:from-key-file");  // no session bus yet
    ASSERT_EQ(storedForm(box), kKeyFileForm);
    const std::string before = storedDigest(box).value_or("");

    useKeyring(box, keyring);
    EXPECT_EQ(readDigest(box), "MD5:from-key-file");
    EXPECT_EQ(storedDigest(box), before);  // reading rewrites nothing
    // The same digest is written again on purpose: the move must happen even when the value does
    // not change.
    writeDigest(box, "MD5:from-key-file");
    EXPECT_EQ(storedForm(box), kKeyringForm);
    EXPECT_EQ(readDigest(box), "MD5:from-key-file");
    EXPECT_EQ(trimmed(keyring.storedKey()).size(), 64u);
}

TEST(KeyringDigest, FirstUseFromManyProcessesAgreesOnOneKey) {
    PrivateKeyring keyring;
    SORN_REQUIRE_KEYRING(keyring);
    HostSandbox box;
    useKeyring(box, keyring);
    constexpr int kProcesses = 6;
    // The parent does not touch the protection before forking, so no child inherits a key already
    // looked up and each one makes its own first use.
    EXPECT_TRUE(box.run([&](HostLibrary&) {
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                // Nothing is ever written to the pipe: the read returns when the last write end
                // closes. Each child therefore closes its own copy first, and the parent keeps its
                // own until all six are forked.
                char byte;
                [[maybe_unused]] const ssize_t got = ::read(gate[0], &byte, 1);  // all at once
                const auto sealed = platform::Protection::real().protect("same");
                const std::string path = box.root() + "/sealed" + std::to_string(i);
                // A failed protect leaves an empty file, which the parent then reports under this
                // child's number.
                writeFile(path, sealed ? std::string(sealed->begin(), sealed->end()) : "");
                // Ends the child at once, without running the exit handlers and destructors it
                // shares with the parent, and keeps it from going on with the loop and forking
                // more.
                std::_Exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // The sealed files are complete only once the children have ended.
        for (const pid_t child : children) ::waitpid(child, nullptr, 0);
        for (int i = 0; i < kProcesses; ++i) {
            const std::string sealed = readFile(box.root() + "/sealed" + std::to_string(i));
            // The parent opens all six values with the one key it finds itself. A child that had
            // sealed under a key of its own would show up as "(refused)".
            const auto plain = platform::Protection::real().unprotect(
                platform::Bytes(sealed.begin(), sealed.end()));
            EXPECT_EQ(plain ? std::string(plain->begin(), plain->end()) : "(refused)", "same") << i;
        }
    }));
    // The tool heads each item with its object path in brackets. Searching from position 1 passes
    // over the first heading at 0, so any match is a second item.
    EXPECT_EQ(keyring.secretTool("search --all application sorn key-version 1").find("[/", 1),
              std::string::npos)
        << "more than one key item";
}

TEST(KeyringDigest, KindAndKeyStatesTellTheProtectionInForceAndAskingMakesNothing) {
    using platform::KeyState;
    struct Case {
        const char* name;
        // Runs after the sandbox is given the bus and before its process starts; false means the
        // state could not be staged.
        std::function<bool(HostSandbox&, PrivateKeyring&)> stage;
        ProtectionKind kind;
        KeyState keyring;
        KeyState keyFile;
        const char* words;  // the protection in force, as the command-line tool says it
    };
    // The keyring is in force when it can be reached, even with no key made yet. Absent, locked or
    // silent, it gives way to the key file, and None is left when that is refused as well.
    const Case cases[] = {
        {"keyring unlocked", [](HostSandbox&, PrivateKeyring&) { return true; },
         ProtectionKind::Keyring, KeyState::NotMade, KeyState::NotMade, "the login keyring"},
        {"no session bus",
         [](HostSandbox& box, PrivateKeyring&) {
             box.env.erase("DBUS_SESSION_BUS_ADDRESS");
             return true;
         },
         ProtectionKind::KeyFile, KeyState::Absent, KeyState::NotMade,
         "the key file, which is missing: the first digest stored makes it (the login keyring "
         "is absent)"},
        {"daemon stopped",
         [](HostSandbox&, PrivateKeyring& keyring) {
             keyring.stopDaemon();
             return true;
         },
         ProtectionKind::KeyFile, KeyState::Absent, KeyState::NotMade,
         "the key file, which is missing: the first digest stored makes it (the login keyring "
         "is absent)"},
        {"login keyring locked",
         [](HostSandbox&, PrivateKeyring& keyring) { return keyring.lockLogin(); },
         ProtectionKind::KeyFile, KeyState::Locked, KeyState::NotMade,
         "the key file, which is missing: the first digest stored makes it (the login keyring "
         "is locked)"},
        {"keyring silent",
         [](HostSandbox&, PrivateKeyring& keyring) {
             keyring.pauseDaemon();
             return true;
         },
         ProtectionKind::KeyFile, KeyState::TimedOut, KeyState::NotMade,
         "the key file, which is missing: the first digest stored makes it (the login keyring "
         "did not answer in time)"},
        {"no keyring, and the key folder is a file",
         [](HostSandbox& box, PrivateKeyring&) {
             box.env.erase("DBUS_SESSION_BUS_ADDRESS");
             // A plain file where the folder belongs means that no key file can be made below it.
             writeFile(box.dataHome() + "/sorn", "");
             return true;
         },
         ProtectionKind::None, KeyState::Absent, KeyState::Refused,
         "no key (the login keyring is absent; the key file is not the user's own private "
         "file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateKeyring keyring;
        SORN_REQUIRE_KEYRING(keyring);
        HostSandbox box;
        useKeyring(box, keyring);
        ASSERT_TRUE(c.stage(box, keyring));
        EXPECT_TRUE(box.run([&](HostLibrary&) {
            ::alarm(kWatchdogSeconds);
            platform::Protection& protection = platform::Protection::real();
            EXPECT_EQ(protection.kind(), c.kind);
            EXPECT_EQ(protection.keyState(ProtectionKind::Keyring), c.keyring);
            EXPECT_EQ(protection.keyState(ProtectionKind::KeyFile), c.keyFile);
            // The words must fit the states just checked, including the reason why the keyring is
            // passed over.
            EXPECT_EQ(digest::describe(digest::protectionState()), c.words);
        }));
        // Needed after the silent case: a paused daemon could not answer the question for the
        // stored key below.
        keyring.resumeDaemon();
        EXPECT_FALSE(exists(keyFile(box)));
        EXPECT_EQ(keyring.storedKey(), "");
    }
}

}  // namespace
}  // namespace sorn::test
