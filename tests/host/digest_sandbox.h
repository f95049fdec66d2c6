#pragma once
// The credential digest through the loaded library, for the host tests: writing and reading
// it in a sandbox, and the store's raw value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "profile_store.h"
#include "sorn/profile.h"
#include "support/host_library.h"

namespace sorn::test {

using GetUserInfoFn = USER_INFO();
using SetUserInfoFn = void(LPUSER_INFO);

inline std::string hexOf(const std::string& text, const char* digits = "0123456789abcdef") {
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

inline std::string exchanged(std::string text) {
    if (text.size() > 1) std::swap(text.front(), text.back());
    return text;
}

inline bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The reading of a stored value that does not open: exchanged, prefixed, cut to 50.
inline std::string exchangedReading(const std::string& stored) {
    return ("MD5:" + exchanged(stored)).substr(0, 50);
}

// A record that writes `digest` (when given) and `email` (when given) with their mask bits.
inline USER_INFO digestRecord(const char* digest, const char* email = nullptr) {
    USER_INFO ui{};
    if (digest) {
        ui.mask |= USER_INFO_CREDENTIAL_DIGEST;
        std::strncpy(ui.credentialDigest, digest, sizeof ui.credentialDigest - 1);
    }
    if (email) {
        ui.mask |= USER_INFO_EMAIL;
        std::strncpy(ui.email, email, sizeof ui.email - 1);
    }
    return ui;
}

// Writes `ui` in one load of the library.
inline void writeRecord(const HostSandbox& box, USER_INFO ui) {
    if (!exists(box.storePath())) box.writeStore("");
    ASSERT_TRUE(box.run([&](HostLibrary& lib) { lib.get<SetUserInfoFn>("SetUserInfo")(&ui); }));
}

// Writes `digest` (and `email`) with their mask bits in one load of the library.
inline void writeDigest(const HostSandbox& box, const std::string& digest,
                        const char* email = nullptr) {
    writeRecord(box, digestRecord(digest.c_str(), email));
}

inline std::string readDigest(const HostSandbox& box) {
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

inline std::optional<std::string> storedDigest(const HostSandbox& box) {
    return storedValue(box.readStore(), kProfileSection, "update_cycle");
}

// The version byte of the stored protected form, as its two hexadecimal characters:
// "01" under the key file, "02" under the login keyring.
inline std::string storedForm(const HostSandbox& box) {
    return storedDigest(box).value_or("").substr(0, 2);
}
inline constexpr const char* kKeyFileForm = "01";
inline constexpr const char* kKeyringForm = "02";

// No form of `text` in the store: as is, exchanged, or as hexadecimal of either case.
inline void expectNoFormOf(const HostSandbox& box, const std::string& text) {
    const std::string store = box.readStore();
    for (const std::string& form :
         {text, exchanged(text), hexOf(text), hexOf(text, "0123456789ABCDEF")}) {
        EXPECT_EQ(store.find(form), std::string::npos) << form << " in\n" << store;
    }
}

}  // namespace sorn::test
