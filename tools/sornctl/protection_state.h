#pragma once
// The protection key and the stored credential digest in words, for status and profile:
// every text that says where the key lives or what state a digest is in lives here.
#include <string>

namespace sornctl {

// Where the key in force lives: "system", "keyring", "key file" or "none".
std::string protectionKind();
// The same for a person: says when the key file is not made yet, or why there is none.
std::string protectionInWords();

// The stored digest: "absent", "present", or the state of one that does not open now
// ("sealed under the login keyring, which cannot be reached now ...").
std::string digestState();

// Why a digest write left the store as it was.
std::string whyDigestNotStored();

}  // namespace sornctl
