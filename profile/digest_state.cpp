/*
 * Turns the stored digest and the state of the keys into plain values, and those values into a
 * line of words. The digest half lets read() classify the profile entry, while the protection half
 * asks the platform's protection object directly. Both describe() overloads work only from the
 * values passed in and share their key wording with the trace notes.
 */
#include "profile/digest_state.h"

#include "core/sections.h"
#include "profile/credential_digest.h"
#include "profile/protection_words.h"
#include "store/store_ini.h"

namespace sorn::digest {

using platform::KeyState;
using platform::ProtectionKind;

DigestState storedDigestState() {
    const StoreIni ini;
    const std::string stored =
        ini.ReadString(sections::withSuffix(sections::kUserProfile).c_str(), "update_cycle", "");
    const Reading reading = read(stored);
    DigestState state;
    // Told apart first, because an empty entry is under no key either and would otherwise be
    // reported as Exchanged.
    if (stored.empty()) return state;
    if (!reading.key) {
        state.form = DigestState::Form::Exchanged;
        return state;
    }
    state.form = DigestState::Form::Protected;
    state.key = *reading.key;
    state.opens = !reading.unopened;
    state.keyState = reading.unopened.value_or(KeyState::Ready);
    return state;
}

std::string describe(const DigestState& state) {
    switch (state.form) {
        case DigestState::Form::None:
            return "none";
        case DigestState::Form::Exchanged:
            return "in the exchanged form (the next digest written is protected)";
        case DigestState::Form::Protected:
            break;
    }
    std::string words = "sealed under " + keyName(state.key);
    // A key that is there but does not fit has opens false and keyState Ready, which gives "sealed
    // under the key file, which does not open it".
    if (!state.opens) words += ", which " + keyCondition(state.key, state.keyState);
    return words;
}

ProtectionState protectionState() {
    platform::Protection& protection = platform::protection();
    ProtectionState state;
    state.inForce = protection.kind();  // asks the keyring; the states below follow from it
    state.keyring = protection.keyState(ProtectionKind::Keyring);
    state.keyFile = protection.keyState(ProtectionKind::KeyFile);
    return state;
}

std::string describe(const ProtectionState& state) {
    std::string words = keyName(state.inForce);
    if (state.inForce == ProtectionKind::KeyFile && state.keyFile == KeyState::NotMade) {
        words += ", which " + keyCondition(ProtectionKind::KeyFile, state.keyFile) +
                 ": the first digest stored makes it";
    }
    std::string why;
    if (state.inForce != ProtectionKind::Keyring && state.inForce != ProtectionKind::System) {
        why = keyProblem(ProtectionKind::Keyring, state.keyring);
        // With no key in force both keys are explained: Locked and Absent give "no key (the login
        // keyring is locked; the key file has no place (no home folder))".
        if (state.inForce == ProtectionKind::None) {
            why += "; " + keyProblem(ProtectionKind::KeyFile, state.keyFile);
        }
    }
    return why.empty() ? words : words + " (" + why + ")";
}

}  // namespace sorn::digest
