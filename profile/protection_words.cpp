/*
 * Builds the phrases and trace notes about digest protection from two small vocabularies, one for
 * key names and one for key conditions. The note functions only join these pieces, so a changed
 * phrase shows up in the trace lines and the report alike.
 */
#include "profile/protection_words.h"

#include <utility>

namespace sorn::digest {

using platform::KeyState;
using platform::ProtectionKind;

std::string keyName(ProtectionKind key) {
    switch (key) {
        case ProtectionKind::System:
            return "the system's data protection";
        case ProtectionKind::Keyring:
            return "the login keyring";
        case ProtectionKind::KeyFile:
            return "the key file";
        case ProtectionKind::None:
            break;
    }
    return "no key";
}

std::string keyCondition(ProtectionKind key, KeyState state) {
    switch (state) {
        case KeyState::Ready:
            return "does not open it";
        case KeyState::NotMade:
            // The same state reads differently by key: a keyring can be there without holding the
            // key, whereas a key file not yet made is simply missing.
            return key == ProtectionKind::Keyring ? "holds no key of ours" : "is missing";
        case KeyState::Locked:
            return "is locked";
        case KeyState::Absent:
            return key == ProtectionKind::KeyFile ? "has no place (no home folder)" : "is absent";
        case KeyState::TimedOut:
            return "did not answer in time";
        case KeyState::Refused:
            break;
    }
    return key == ProtectionKind::KeyFile ? "is not the user's own private file"
                                          : "refused the key";
}

std::string keyProblem(ProtectionKind key, KeyState state) {
    return keyName(key) + " " + keyCondition(key, state);
}

std::string unreadNote(ProtectionKind key, KeyState state) {
    return "credential digest reads as none: " + keyProblem(key, state);
}

std::string keyFileNote(KeyState keyring) {
    if (keyring == KeyState::Absent) return {};
    return "credential digest sealed under " + keyName(ProtectionKind::KeyFile) + ": " +
           keyProblem(ProtectionKind::Keyring, keyring);
}

// Locked and NotMade give "credential digest not stored: no key can be had: the login keyring is
// locked, the key file is missing". With both keys Absent the note ends after "had".
std::string notStoredNote(KeyState keyring, KeyState keyFile) {
    std::string note = "credential digest not stored: no key can be had";
    const char* joint = ": ";
    for (const auto& [key, state] : {std::pair{ProtectionKind::Keyring, keyring},
                                     std::pair{ProtectionKind::KeyFile, keyFile}}) {
        if (state == KeyState::Absent) continue;
        note.append(joint).append(keyProblem(key, state));
        // Changed only after a key has been named, so the colon comes before whichever key is
        // named first, even when the keyring is skipped.
        joint = ", ";
    }
    return note;
}

std::string movedNote(ProtectionKind to) {
    return "credential digest moved to " + keyName(to);
}

}  // namespace sorn::digest
