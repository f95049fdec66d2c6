#pragma once
// The protection key in the login keyring: one item under our schema in the Secret Service
// of the session bus, looked up and made through libsecret. A call never asks the keyring
// to unlock or prompt, and returns within kKeyringLimitMs whatever the service does.
#include <cstddef>
#include <cstdint>

namespace sorn::platform::posix {

inline constexpr size_t kKeyringKeyBytes = 32;
// The key version named by the item's attributes (and by the sealed form's version byte).
inline constexpr int kKeyringKeyVersion = 1;
// The longest a lookup, or a lookup and the store of a new key, may take, a cancelled
// call's report included.
inline constexpr int kKeyringLimitMs = 2000;
// After a lookup that got no answer, how long the keyring is not asked again.
inline constexpr int kKeyringRetrySeconds = 10;

enum class KeyringAnswer {
    Found,     // `key` holds our key
    Missing,   // no key of ours yet, and one could be stored now (default collection unlocked)
    Locked,    // our item, or the default collection that would hold it, is locked
    Absent,    // no session bus, no Secret Service on it, or no default collection
    Refused,   // the service refused a call, or our item holds no key of our form
    NoAnswer,  // the service did not answer within the time limit
};

// Our key from the keyring; with `create`, a missing key is made (32 random bytes) and
// stored first, serialised with other processes of the user. `key` is written only when
// Found is returned.
KeyringAnswer keyringKey(bool create, uint8_t* key);

}  // namespace sorn::platform::posix
