// The POSIX protection backend without a keyring: sealed form and the key its version byte
// names, tamper detection, and the key file that is made once, kept private and refused
// when it is not safely the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "profile_fixture.h"

namespace sorn::test {
namespace {

using platform::Bytes;

// Sets the umask for a scope and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

class Protection : public ProfileFixture {
protected:
    std::string opened(const Bytes& sealed) {
        const auto plain = protection.unprotect(sealed);
        return plain ? std::string(plain->begin(), plain->end()) : "(refused)";
    }
    mode_t modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

TEST_F(Protection, SealedFormIsVersionNonceAndTaggedCiphertext) {
    const Bytes first = protection.protect("digest text").value();
    const Bytes second = protection.protect("digest text").value();
    ASSERT_EQ(first.size(), 1 + 24 + 11 + 16u);
    EXPECT_EQ(first[0], 1);
    EXPECT_NE(first, second);  // a fresh nonce every time
    EXPECT_EQ(opened(first), "digest text");
    EXPECT_EQ(opened(second), "digest text");
    EXPECT_EQ(opened(protection.protect("").value()), "");
}

TEST_F(Protection, AnyChangeToTheSealedBytesIsRefused) {
    const Bytes sealed = protection.protect("0123456789abcdef").value();
    for (size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_EQ(opened(changed), "(refused)") << "byte " << i;
    }
    for (size_t length : {size_t{0}, size_t{1}, size_t{40}, sealed.size() - 1}) {
        EXPECT_EQ(opened(Bytes(sealed.begin(), sealed.begin() + static_cast<long>(length))),
                  "(refused)")
            << length;
    }
}

TEST_F(Protection, KeyIsMadePrivateOnFirstProtectOnly) {
    EXPECT_EQ(opened(Bytes(60, 1)), "(refused)");
    EXPECT_FALSE(exists(keyFile()));  // opening never makes a key
    // The modes do not depend on the umask (one that leaves a new folder untraversable);
    // the data folder is the user's, as it is on a desktop.
    std::filesystem::create_directories(dir.path() + "/data");
    std::optional<Bytes> made;
    {
        const ScopedUmask umask(0177);
        made = protection.protect("x");
    }
    ASSERT_TRUE(made);
    const Bytes sealed = *made;
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(dir.path() + "/data/sorn"), 0700u);
    EXPECT_EQ(readFile(keyFile()).size(), 32u);
    std::filesystem::remove(keyFile());
    EXPECT_EQ(opened(sealed), "(refused)");  // a new key opens nothing of the old one
    protection.protect("y").value();
    EXPECT_EQ(opened(sealed), "(refused)");
}

TEST_F(Protection, LooseModesAreTightened) {
    const Bytes sealed = protection.protect("x").value();
    ::chmod(keyFile().c_str(), 0644);
    ::chmod((dir.path() + "/data/sorn").c_str(), 0755);
    EXPECT_EQ(opened(sealed), "x");
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(dir.path() + "/data/sorn"), 0700u);
}

TEST_F(Protection, FallsBackToTheHomeFolderAndFailsWithoutEither) {
    {
        ScopedEnv data("XDG_DATA_HOME", "relative/path");  // a relative value counts as unset
        ScopedEnv home("HOME", (dir.path() + "/home").c_str());
        ASSERT_TRUE(protection.protect("x"));
        EXPECT_EQ(modeOf(dir.path() + "/home/.local/share/sorn/key"), 0600u);
    }
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_FALSE(protection.protect("x"));
}

TEST_F(Protection, FirstUseFromManyThreadsAgreesOnOneKey) {
    std::vector<Bytes> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back([&, i] { sealed[i] = protection.protect("same").value_or(Bytes()); });
    }
    for (auto& thread : threads) thread.join();
    for (const Bytes& one : sealed) EXPECT_EQ(opened(one), "same");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.path() + "/data/sorn")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(Protection, VersionByteNamesTheKey) {
    using platform::ProtectionKind;
    const Bytes sealed = protection.protect("x").value();
    auto withVersion = [&](uint8_t version) {
        Bytes changed = sealed;
        changed[0] = version;
        return changed;
    };
    struct Case {
        Bytes sealed;
        std::optional<ProtectionKind> key;
    };
    const Case cases[] = {
        {sealed, ProtectionKind::KeyFile},
        {withVersion(2), ProtectionKind::Keyring},
        {withVersion(0), std::nullopt},
        {withVersion(3), std::nullopt},
        {Bytes(sealed.begin(), sealed.begin() + 40), std::nullopt},  // shorter than any form
        {Bytes(41, 1), ProtectionKind::KeyFile},  // the shape alone names the key
    };
    for (const Case& c : cases) EXPECT_EQ(protection.keyOf(c.sealed), c.key) << int(c.sealed[0]);
    EXPECT_EQ(opened(withVersion(2)), "(refused)");  // no keyring here, and not its form
}

TEST_F(Protection, KindWithoutAKeyringIsTheKeyFileWhenOneIsOrCanBeMade) {
    using platform::ProtectionKind;
    EXPECT_EQ(protection.kind(), ProtectionKind::KeyFile);  // made by the first protect()
    EXPECT_FALSE(exists(dir.path() + "/data/sorn"));        // asking makes nothing
    ASSERT_TRUE(protection.protect("x"));
    EXPECT_EQ(protection.kind(), ProtectionKind::KeyFile);
    writeFile(keyFile() + ".aside", readFile(keyFile()));
    std::filesystem::remove(keyFile());
    std::filesystem::create_symlink(keyFile() + ".aside", keyFile());
    EXPECT_EQ(protection.kind(), ProtectionKind::None);  // a key file that is refused
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(protection.kind(), ProtectionKind::None);  // nowhere to keep one
}

TEST_F(Protection, FakeFailsEachDirectionOnDemand) {
    const Bytes sealed = protection.protect("x").value();
    platform::fake::faults().fail("CryptProtectData", 1, 0, 1);
    EXPECT_FALSE(protection.protect("x"));
    EXPECT_TRUE(protection.protect("x"));
    platform::fake::faults().fail("CryptUnprotectData", 1, 0, 1);
    EXPECT_EQ(opened(sealed), "(refused)");
    EXPECT_EQ(opened(sealed), "x");
}

}  // namespace
}  // namespace sorn::test
