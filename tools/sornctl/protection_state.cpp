#include "protection_state.h"

#include <sys/stat.h>

#include <optional>

#include "core/sections.h"
#include "platform/posix/xdg_folder.h"
#include "platform/protection.h"
#include "profile/credential_digest.h"
#include "store/store_ini.h"

namespace sornctl {
namespace {

using sorn::platform::ProtectionKind;

// Where the library keeps the key file and the stored digest. The protection interface
// does not say yet whether its key file exists, nor why a keyring does not answer.
constexpr const char* kKeyFile = "/sorn/key";
constexpr const char* kDigestKey = "update_cycle";

bool keyFileExists() {
    const std::string folder = sorn::platform::posix::xdgFolder("XDG_DATA_HOME", "/.local/share");
    struct stat info {};
    return !folder.empty() && ::lstat((folder + kKeyFile).c_str(), &info) == 0;
}

std::string kindName(ProtectionKind kind) {
    switch (kind) {
        case ProtectionKind::System:
            return "system";
        case ProtectionKind::Keyring:
            return "keyring";
        case ProtectionKind::KeyFile:
            return "key file";
        case ProtectionKind::None:
            break;
    }
    return "none";
}

std::optional<sorn::platform::Bytes> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    sorn::platform::Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (const char c : text.substr(i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else {
                return std::nullopt;
            }
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::string storedDigest() {
    const sorn::StoreIni ini;
    return ini.ReadString(sorn::sections::withSuffix(sorn::sections::kUserProfile).c_str(),
                          kDigestKey, "");
}

}  // namespace

std::string protectionKind() {
    return kindName(sorn::platform::protection().kind());
}

std::string protectionInWords() {
    switch (sorn::platform::protection().kind()) {
        case ProtectionKind::System:
            return "system (the per-user data protection)";
        case ProtectionKind::Keyring:
            return "keyring (the login keyring)";
        case ProtectionKind::KeyFile:
            return keyFileExists() ? "key file"
                                   : "key file, not made yet (the first digest write makes it)";
        case ProtectionKind::None:
            break;
    }
    return "none (no keyring answers and no key file can be made)";
}

std::string digestState() {
    const std::string stored = storedDigest();
    if (stored.empty()) return "absent";
    if (!sorn::digest::fromStored(stored).empty()) return "present";
    sorn::platform::Protection& protection = sorn::platform::protection();
    const auto sealed = hexBytes(stored);
    const auto key = sealed ? protection.keyOf(*sealed) : std::nullopt;
    if (key == ProtectionKind::Keyring) {
        if (protection.kind() != ProtectionKind::Keyring) {
            return "sealed under the login keyring, which cannot be reached now (locked, or no "
                   "keyring answers)";
        }
        return "sealed under a keyring key that is gone (the keyring was reset); it reads as "
               "no digest until the host writes it again";
    }
    if (key == ProtectionKind::KeyFile) {
        if (!keyFileExists()) return "sealed under the key file, which is missing";
        return "sealed under another key file; it reads as no digest until the host writes it "
               "again";
    }
    return "unreadable";
}

std::string whyDigestNotStored() {
    const std::string state = digestState();
    if (state.starts_with("sealed under the login keyring")) {
        return "the stored digest is " + state +
               ", and is not replaced by one under the weaker key file";
    }
    if (sorn::platform::protection().kind() == ProtectionKind::None) {
        return "no protection key can be had: " + protectionInWords();
    }
    return "the digest could not be sealed and stored (protection: " + protectionInWords() + ")";
}

}  // namespace sornctl
