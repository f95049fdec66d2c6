// The credential digest through the loaded library: its external, protected and exchanged
// forms, the key file, and the readings of bad stored values and bad key files. No form
// of the digest text ever reaches the store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "profile_store.h"
#include "sorn/profile.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

using GetUserInfoFn = USER_INFO();
using SetUserInfoFn = void(LPUSER_INFO);

std::string hexOf(const std::string& text, const char* digits = "0123456789abcdef") {
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

std::string exchanged(std::string text) {
    if (text.size() > 1) std::swap(text.front(), text.back());
    return text;
}

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The reading of a stored value that does not open: exchanged, prefixed, cut to 50.
std::string exchangedReading(const std::string& stored) {
    return ("MD5:" + exchanged(stored)).substr(0, 50);
}

// Writes `digest` (and `email`) with their mask bits in one load of the library.
void writeDigest(const HostSandbox& box, const std::string& digest, const char* email = nullptr) {
    if (!exists(box.storePath())) box.writeStore("");
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        USER_INFO ui{};
        ui.mask = USER_INFO_CREDENTIAL_DIGEST;
        std::strncpy(ui.credentialDigest, digest.c_str(), sizeof ui.credentialDigest - 1);
        if (email) {
            ui.mask |= USER_INFO_EMAIL;
            std::strcpy(ui.email, email);
        }
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
    }));
}

std::string readDigest(const HostSandbox& box) {
    std::string digest = "(not run)";
    std::filesystem::remove(box.root() + "/digest");
    EXPECT_TRUE(box.run([&](HostLibrary& lib) {
        const std::string got = lib.get<GetUserInfoFn>("GetUserInfo")().credentialDigest;
        // The child's result goes back through a file: the body runs in another process.
        std::FILE* out = std::fopen((box.root() + "/digest").c_str(), "wb");
        std::fwrite(got.data(), 1, got.size(), out);
        std::fclose(out);
    }));
    if (exists(box.root() + "/digest")) digest = readFile(box.root() + "/digest");
    return digest;
}

std::optional<std::string> storedDigest(const HostSandbox& box) {
    return storedValue(box.readStore(), kProfileSection, "update_cycle");
}

// No form of `text` in the store: as is, exchanged, or as hexadecimal of either case.
void expectNoFormOf(const HostSandbox& box, const std::string& text) {
    const std::string store = box.readStore();
    for (const std::string& form :
         {text, exchanged(text), hexOf(text), hexOf(text, "0123456789ABCDEF")}) {
        EXPECT_EQ(store.find(form), std::string::npos) << form << " in\n" << store;
    }
}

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

TEST(Digest, StoredValuesThatDoNotOpenAreReadExchanged) {
    // A value sealed under another sandbox's key.
    HostSandbox other;
    writeDigest(other, "MD5:elsewhere");
    const std::string foreign = storedDigest(other).value_or("");
    ASSERT_FALSE(foreign.empty());
    std::string tampered = foreign;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == '0' ? '1' : '0';

    std::string large;
    while (large.size() < 10 * 1024) large += "0123456789abcdef";
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "MD5:cba"},  // odd length
        {"zz", "MD5:zz"},    // not hexadecimal
        {"q", "MD5:q"},
        {"ab", "MD5:ba"},          // hexadecimal, but nothing sealed
        {"xMD5:abc", "cMD5:abx"},  // holds the prefix once exchanged
        {large, "MD5:" + exchanged(large).substr(0, 46)},
        {std::string(250, 'g'), "MD5:" + std::string(46, 'g')},
        {foreign, exchangedReading(foreign)},
        {tampered, exchangedReading(tampered)},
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

TEST(Digest, BadKeyFileLeavesTheStoredDigestAndNeverStoresItPlain) {
    for (const BadKey& bad : kBadKeys) {
        SCOPED_TRACE(bad.name);
        if (bad.needsRoot && ::geteuid() != 0) continue;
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
        EXPECT_EQ(readDigest(box), exchangedReading(before));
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
