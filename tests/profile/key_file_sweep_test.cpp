// The key file under the fault sweep and the crash model of the file layer: every call of a
// key read (modes tightened on the way) and of the first key made with its folder fails once
// in turn, and a power cut is modelled after every call of a first digest's write. A failure
// leaves the key as it was; a digest in the store always opens under the key file that
// survives.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "host/profile_store.h"
#include "profile/credential_digest.h"
#include "profile_fixture.h"
#include "sorn/profile.h"
#include "support/durable_sweep.h"

namespace sorn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDigest = "MD5:0123456789abcdef0123456789abcdef";

// The bytes of lowercase hexadecimal text; nothing for any other text.
std::optional<std::string> bytesOfHex(const std::string& hex) {
    std::string bytes(hex.size() / 2, '\0');
    size_t length = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(),
                       hex.size(), nullptr, &length, nullptr) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Whether the store's digest is `text` sealed under `key` (the key file's form: version
// byte 1, nonce, ciphertext; the version byte is authenticated).
bool opensUnder(const std::string& store, const std::string& key, const std::string& text) {
    const auto stored = storedValue(store, kProfileSection, "update_cycle");
    const auto sealed = stored ? bytesOfHex(*stored) : std::nullopt;
    constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (!sealed || sealed->size() < 1 + kNonce + kTag || (*sealed)[0] != 1 ||
        key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
    std::string plain(sealed->size(), '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, bytes + 1 + kNonce,
            sealed->size() - 1 - kNonce, bytes, 1, bytes + 1,
            reinterpret_cast<const unsigned char*>(key.data())) != 0) {
        return false;
    }
    plain.resize(static_cast<size_t>(length));
    return plain == text;
}

class KeyFileSweep : public ProfileFixture {
protected:
    std::string keyFolder() const { return dir.path() + "/data/sorn"; }
    mode_t modeOf(const std::string& path) const {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    platform::fake::FakeFileSystem files;
};

TEST_F(KeyFileSweep, ReadingTheKeyFailsCleanlyAndNeverChangesIt) {
    const std::string sealed = digest::store(kDigest).value.value();
    const std::string key = readFile(keyFile());
    const auto prepare = [&] {
        writeFile(keyFile(), key);
        fs::permissions(keyFile(), fs::perms(0644));  // tightened by the read
        fs::permissions(keyFolder(), fs::perms(0755));
    };
    const auto read = [&] { return digest::fromStored(sealed) == kDigest; };
    DurableWrite write{keyFile(), prepare, read, key, key};
    const DurableFigures figures = sweepFaults(files, write);
    EXPECT_GE(figures.faults, 7);  // folder open, stat, mode; key open, stat, mode, read
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(keyFolder()), 0700u);
}

TEST_F(KeyFileSweep, FirstKeyIsMadeWithItsFolderWholeOrNotAtAll) {
    const auto prepare = [&] { fs::remove_all(keyFolder()); };
    std::string sealed;
    const auto make = [&] {
        const auto stored = digest::store(kDigest).value;
        sealed = stored.value_or("");
        return stored.has_value();
    };
    DurableWrite write{keyFile(), prepare, make, std::nullopt, ""};
    write.isAfter = [&](const std::string& content) {
        return content.size() == 32 && modeOf(keyFile()) == 0600u && modeOf(keyFolder()) == 0700u;
    };
    EXPECT_GT(sweepFaults(files, write).faults, 5);
    EXPECT_EQ(digest::fromStored(sealed), kDigest);  // the clean run's digest opens
}

TEST_F(KeyFileSweep, DigestInTheStoreOpensUnderTheKeyFileThatSurvivesEveryPowerCut) {
    const std::string before = "[" + kProfileSection + "]\nemail=old@x\n";
    const auto prepare = [&] {
        fs::remove_all(keyFolder());
        fs::create_directories(keyFolder());
        fs::permissions(keyFolder(), fs::perms::owner_all);
        writeFile(storePath(), before);
        files.watch(keyFolder());  // the key's power cut as well as the store's
    };
    const auto set = [&] {
        USER_INFO ui{};
        ui.mask = USER_INFO_CREDENTIAL_DIGEST;
        std::strcpy(ui.credentialDigest, kDigest);
        SetUserInfo(&ui);
        return std::string(GetUserInfo().credentialDigest) == kDigest;
    };
    DurableWrite write{storePath(), prepare, set, before, ""};
    // A new store: its digest opens under the key file that the same cut leaves.
    write.isAfter = [&](const std::string& store) {
        const auto state = files.afterPowerCut();
        const auto found = state.find(keyFile());
        return found != state.end() &&
               opensUnder(store, found->second, std::string(digest::digestText(kDigest)));
    };
    EXPECT_GT(crashAtEveryStep(files, write).faults, 10);
}

}  // namespace
}  // namespace sorn::test
