/*
 * Puts the library's protection and digest states into words for the commands. Each function asks
 * for the state anew and keeps nothing, so two calls can differ if the state changes between them.
 */
#include "protection_state.h"

#include "platform/protection.h"
#include "profile/digest_state.h"

namespace sornctl {
namespace {

using sorn::platform::ProtectionKind;

std::string kindName(ProtectionKind kind) {
    switch (kind) {
        case ProtectionKind::System:
            return "system";
        case ProtectionKind::Keyring:
            return "keyring";
        case ProtectionKind::KeyFile:
            return "key file";
        case ProtectionKind::None:
            break;
    }
    return "none";
}

}  // namespace

std::string protectionKind() {
    return kindName(sorn::digest::protectionState().inForce);
}

std::string protectionInWords() {
    return sorn::digest::describe(sorn::digest::protectionState());
}

std::string digestState() {
    const sorn::digest::DigestState state = sorn::digest::storedDigestState();
    if (state.form == sorn::digest::DigestState::Form::None) return "absent";
    // Both conditions must hold for a plain "present"; a digest in another form, or one that does
    // not open, gets the library's own description.
    if (state.form == sorn::digest::DigestState::Form::Protected && state.opens) return "present";
    return sorn::digest::describe(state);
}

std::string whyDigestNotStored() {
    return "the digest could not be sealed and stored (protection: " + protectionInWords() + ")";
}

}  // namespace sornctl
