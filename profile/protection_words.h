#pragma once
// The words for the protection of the credential digest, shared by the profile exports'
// trace lines and the command-line tool's report.
#include <string>

#include "platform/protection.h"

namespace sorn::digest {

// "the login keyring", "the key file", ...
std::string keyName(platform::ProtectionKind key);

// What stands between `key` and its use, as a clause after the key's name: "is locked",
// "did not answer in time", ... For Ready: the key is there but does not open the form.
std::string keyCondition(platform::ProtectionKind key, platform::KeyState state);

// The key's name and its condition: "the login keyring is locked".
std::string keyProblem(platform::ProtectionKind key, platform::KeyState state);

// Trace lines, without the export's signature.
// A protected digest that does not open now.
std::string unreadNote(platform::ProtectionKind key, platform::KeyState state);
// A digest sealed under the key file while the keyring stands as `keyring`; empty when the
// keyring is absent (the key file is then simply the protection of this host).
std::string keyFileNote(platform::KeyState keyring);
// A digest that no key could protect; an absent key goes unnamed.
std::string notStoredNote(platform::KeyState keyring, platform::KeyState keyFile);
// A digest moved under a stronger key.
std::string movedNote(platform::ProtectionKind to);

}  // namespace sorn::digest
