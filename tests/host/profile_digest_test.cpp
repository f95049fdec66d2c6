// The credential digest through the loaded library without a keyring: its external,
// protected and exchanged forms, the key file, and the readings of bad stored values and
// bad key files. No form of the digest text ever reaches the store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "digest_sandbox.h"
#include "profile_store.h"
#include "sorn/profile.h"
#include "support/host_library.h"
#include "support/needs_root.h"

namespace sorn::test {
namespace {

std::string keyFolder(const HostSandbox& box) {
    return box.dataHome() + "/sorn";
}
std::string keyFile(const HostSandbox& box) {
    return keyFolder(box) + "/key";
}

TEST(Digest, FormsRoundTripAndTheStoreHoldsOnlyTheProtectedForm) {
    struct Case {
        std::string written;
        std::string read;
        std::string text;  // the digest text that must not reach the store
    };
    const std::string hex32 = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"MD5:" + hex32, "MD5:" + hex32, hex32},
        {hex32, "MD5:" + hex32, hex32},
        {"abMD5:cd", "abMD5:cd", "abMD5:cd"},  // a prefix inside is part of the text
        {"md5:" + hex32, "MD5:md5:" + hex32, "md5:" + hex32},
        {"MD5:" + std::string(46, 'z'), "MD5:" + std::string(46, 'z'), std::string(46, 'z')},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        writeDigest(box, c.written);
        const auto stored = storedDigest(box);
        ASSERT_TRUE(stored) << c.written;
        EXPECT_TRUE(isLowerHex(*stored)) << *stored;
        // Version byte, 24-byte nonce, the text, 16-byte tag.
        EXPECT_EQ(stored->size(), 2 * (1 + 24 + c.text.size() + 16)) << c.written;
        expectNoFormOf(box, c.text);
        EXPECT_EQ(readDigest(box), c.read) << c.written;
    }
}

TEST(Digest, EmptyTextStoresAnEmptyValueAndReadsWithoutPrefix) {
    for (const std::string written : {"MD5:", ""}) {
        HostSandbox box;
        box.writeStore(section(kProfileSection, "update_cycle=old\n"));
        writeDigest(box, written);
        EXPECT_EQ(storedDigest(box), "") << written;
        EXPECT_EQ(readDigest(box), "") << written;
    }
}

TEST(Digest, ExchangedFormReadsAndIsRewrittenProtected) {
    HostSandbox box;
    const std::string digest = "0123456789abcdef0123456789abcdeF";
    box.writeStore(section(kProfileSection, "update_cycle=" + exchanged(digest) + "\n"));
    EXPECT_EQ(readDigest(box), "MD5:" + digest);
    writeDigest(box, "MD5:" + digest);
    const auto stored = storedDigest(box);
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, exchanged(digest));
    expectNoFormOf(box, digest);
    EXPECT_EQ(readDigest(box), "MD5:" + digest);
}

TEST(Digest, KeyFileIsPrivateAndKeptAcrossLoads) {
    HostSandbox box;
    writeDigest(box, "MD5:first");
    struct stat folder {
    }, key{};
    ASSERT_EQ(::lstat(keyFolder(box).c_str(), &folder), 0);
    ASSERT_EQ(::lstat(keyFile(box).c_str(), &key), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(key.st_mode));
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    EXPECT_EQ(box.storePath().find(keyFolder(box)), std::string::npos);  // outside the store folder
    const std::string keyBytes = readFile(keyFile(box));
    EXPECT_EQ(readDigest(box), "MD5:first");
    writeDigest(box, "MD5:second");
    EXPECT_EQ(readFile(keyFile(box)), keyBytes);
    EXPECT_EQ(readDigest(box), "MD5:second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keyFolder(box)),
                            std::filesystem::directory_iterator()),
              1);  // no temporary left beside the key
}

TEST(Digest, StoredValuesThatDoNotOpenAreReadExchangedOrAsNoDigest) {
    // A value sealed under another sandbox's key: a form of ours whose key is not here.
    HostSandbox other;
    writeDigest(other, "MD5:elsewhere");
    const std::string foreign = storedDigest(other).value_or("");
    ASSERT_FALSE(foreign.empty());
    std::string tampered = foreign;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == '0' ? '1' : '0';

    std::string large;
    while (large.size() < 10 * 1024) large += "fedcba9876543210";  // first byte names no key
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "MD5:cba"},  // odd length
        {"zz", "MD5:zz"},    // not hexadecimal
        {"q", "MD5:q"},
        {"ab", "MD5:ba"},          // hexadecimal, but nothing sealed
        {"xMD5:abc", "cMD5:abx"},  // holds the prefix once exchanged
        {large, "MD5:" + exchanged(large).substr(0, 46)},
        {std::string(250, 'g'), "MD5:" + std::string(46, 'g')},
        {foreign, ""},
        {tampered, ""},
        {"ff" + foreign.substr(2), exchangedReading("ff" + foreign.substr(2))},  // names no key
    };
    for (const auto& [value, reading] : cases) {
        HostSandbox box;
        writeDigest(box, "MD5:own");  // this sandbox has a key of its own
        box.writeStore(section(kProfileSection, "update_cycle=" + value + "\n"));
        EXPECT_EQ(readDigest(box), reading) << value.substr(0, 40);
    }
}

// Ways to spoil the key file after a first write has made it.
struct BadKey {
    const char* name;
    std::function<void(const HostSandbox&)> spoil;
    bool needsRoot = false;
};

void replaceKey(const HostSandbox& box, const std::string& content) {
    std::filesystem::remove(keyFile(box));
    writeFile(keyFile(box), content);
    ::chmod(keyFile(box).c_str(), 0600);
}

const BadKey kBadKeys[] = {
    {"empty", [](const HostSandbox& box) { replaceKey(box, ""); }},
    {"truncated",
     [](const HostSandbox& box) { replaceKey(box, readFile(keyFile(box)).substr(0, 16)); }},
    {"too long", [](const HostSandbox& box) { replaceKey(box, readFile(keyFile(box)) + "x"); }},
    {"symbolic link",
     [](const HostSandbox& box) {
         const std::string aside = box.root() + "/key-aside";
         std::filesystem::rename(keyFile(box), aside);
         std::filesystem::create_symlink(aside, keyFile(box));
     }},
    {"folder",
     [](const HostSandbox& box) {
         std::filesystem::remove(keyFile(box));
         std::filesystem::create_directory(keyFile(box));
     }},
    {"fifo",
     [](const HostSandbox& box) {
         std::filesystem::remove(keyFile(box));
         ::mkfifo(keyFile(box).c_str(), 0600);
     }},
    {"folder is a symbolic link",
     [](const HostSandbox& box) {
         const std::string aside = box.root() + "/folder-aside";
         std::filesystem::rename(keyFolder(box), aside);
         std::filesystem::create_directory_symlink(aside, keyFolder(box));
     }},
    {"owned by another user",
     [](const HostSandbox& box) { ASSERT_EQ(::chown(keyFile(box).c_str(), 4321, 4321), 0); }, true},
    {"folder owned by another user",
     [](const HostSandbox& box) { ASSERT_EQ(::chown(keyFolder(box).c_str(), 4321, 4321), 0); },
     true},
};

void expectBadKeyKeepsTheDigest(const BadKey& bad) {
    SCOPED_TRACE(bad.name);
    HostSandbox box;
    writeDigest(box, "MD5:before");
    const std::string before = storedDigest(box).value_or("");
    ASSERT_FALSE(before.empty());
    bad.spoil(box);
    writeDigest(box, "MD5:replacement", "new@x");
    EXPECT_EQ(storedDigest(box), before);
    EXPECT_EQ(storedValue(box.readStore(), kProfileSection, "email"), "new@x");
    EXPECT_TRUE(storedValue(box.readStore(), kProfileSection, "last_cycle"));
    expectNoFormOf(box, "replacement");
    EXPECT_EQ(readDigest(box), "");  // its key cannot be had: no digest
}

TEST(Digest, BadKeyFileLeavesTheStoredDigestAndNeverStoresItPlain) {
    for (const BadKey& bad : kBadKeys) {
        if (!bad.needsRoot) expectBadKeyKeepsTheDigest(bad);
    }
}

TEST(Digest, BadKeyFileOfAnotherUserLeavesTheStoredDigestAndNeverStoresItPlain) {
    SORN_NEEDS_ROOT("make files of another user");
    for (const BadKey& bad : kBadKeys) {
        if (bad.needsRoot) expectBadKeyKeepsTheDigest(bad);
    }
}

TEST(Digest, NoKeyCanBeMadeLeavesTheStoredDigest) {
    HostSandbox box;
    box.writeStore(section(kProfileSection, "update_cycle=kept\n"));
    // A file where the key folder would go: no folder, so no key.
    writeFile(keyFolder(box), "");
    writeDigest(box, "MD5:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(storedDigest(box), "kept");
    expectNoFormOf(box, "0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace sorn::test
