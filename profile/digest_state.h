#pragma once
// What state the stored credential digest and the protection are in, for the command-line
// tool's report: as values, and as one line of words each.
#include <string>

#include "platform/protection.h"

namespace sorn::digest {

struct DigestState {
    enum class Form { None, Protected, Exchanged };
    Form form = Form::None;
    // For a protected form: the key it is under, whether it opens now, and if not, what
    // stands between that key and its use (Ready: the key is there but does not open it).
    platform::ProtectionKind key = platform::ProtectionKind::None;
    bool opens = false;
    platform::KeyState keyState = platform::KeyState::Ready;
};

// The digest the store holds now ("update_cycle" of the profile section).
DigestState storedDigestState();
// "none", "sealed under the login keyring", "sealed under the login keyring, which is
// locked", "sealed under the key file", "in the exchanged form, ...".
std::string describe(const DigestState& state);

struct ProtectionState {
    platform::ProtectionKind inForce = platform::ProtectionKind::None;  // what protect() uses now
    platform::KeyState keyring = platform::KeyState::Absent;
    platform::KeyState keyFile = platform::KeyState::Absent;
};

// The protection in force now and the state of each key; makes nothing.
ProtectionState protectionState();
// "the login keyring", "the key file (the login keyring is locked)", "the key file, which
// is missing: the first digest stored makes it (the login keyring is absent)", "no key
// (...)".
std::string describe(const ProtectionState& state);

}  // namespace sorn::digest
