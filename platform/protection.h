#pragma once
// Per-user data protection: bytes sealed so that only the current user can open them
// again, and any change to the sealed bytes is detected.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/seam.h"

namespace sorn::platform {

using Bytes = std::vector<uint8_t>;

// Where the protection key lives: the system's per-user protection (Windows), the login
// keyring, a key file of ours, or nowhere that can be had.
enum class ProtectionKind { System, Keyring, KeyFile, None };

class Protection {
public:
    virtual ~Protection() = default;

    // The sealed form of `plain` for the current user; nothing when no protection can be
    // had (then the caller must not store the plain text instead).
    virtual std::optional<Bytes> protect(std::string_view plain) = 0;
    // The plain bytes of a sealed form; nothing when it does not open for this user
    // (not sealed by us, changed, or sealed under another key).
    virtual std::optional<Bytes> unprotect(const Bytes& sealed) = 0;
    // Which protection a protect() made now would use.
    virtual ProtectionKind kind() = 0;
    // The key a sealed form of this backend names, whether or not that key can be had now;
    // nothing for bytes that are not such a form (and on a backend whose forms name none).
    virtual std::optional<ProtectionKind> keyOf(const Bytes& sealed) {
        static_cast<void>(sealed);
        return std::nullopt;
    }

    static Protection& real();
};

inline Protection& protection() {
    return Seam<Protection>::get();
}

}  // namespace sorn::platform
