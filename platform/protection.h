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

// What stands between a key and its use. The words are the caller's.
enum class KeyState {
    Ready,     // the key is there
    NotMade,   // there is no key yet; protect() makes one where it can
    Locked,    // the login keyring is locked
    Absent,    // no login keyring to ask (no session bus or no service on it), or no place
               // for a key file (no home folder)
    TimedOut,  // the login keyring did not answer in time (asked again by a use 10 s later)
    Refused,   // the key cannot be used: a key file that is not the user's own private file,
               // or a keyring that refused it
};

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
    // What stands between `key` and its use, making nothing. The keyring is as this process
    // last found it (protect(), unprotect() and kind() ask it when they need its key); it is
    // asked only when it never was. A key file is looked at now.
    virtual KeyState keyState(ProtectionKind key) {
        return key == kind() ? KeyState::Ready : KeyState::Absent;
    }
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
