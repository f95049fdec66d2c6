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

// Writes `digest` (and `email`) with their mask bits in one load of the library.
inline void writeDigest(const HostSandbox& box, const std::string& digest,
                        const char* email = nullptr) {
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

// No form of `text` in the store: as is, exchanged, or as hexadecimal of either case.
inline void expectNoFormOf(const HostSandbox& box, const std::string& text) {
    const std::string store = box.readStore();
    for (const std::string& form :
         {text, exchanged(text), hexOf(text), hexOf(text, "0123456789ABCDEF")}) {
        EXPECT_EQ(store.find(form), std::string::npos) << form << " in\n" << store;
    }
}

}  // namespace sorn::test
