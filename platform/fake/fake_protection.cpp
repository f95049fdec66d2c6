/*
 * Puts the shared fault plan in front of the real protection backend. One "ProtectionKey"
 * countdown is spent by protect, unprotect, kind and keyState alike, so the order in which they
 * are called decides which one fails.
 */
#include "platform/fake/fake_protection.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

std::optional<Bytes> FakeProtection::protect(std::string_view plain) {
    // Comes first, so a missing key leaves the count and countdown of "CryptProtectData"
    // untouched.
    if (faults().check("ProtectionKey")) return std::nullopt;
    if (faults().check("CryptProtectData")) return std::nullopt;
    return Protection::real().protect(plain);
}

std::optional<Bytes> FakeProtection::unprotect(const Bytes& sealed) {
    if (faults().check("ProtectionKey")) return std::nullopt;
    if (faults().check("CryptUnprotectData")) return std::nullopt;
    return Protection::real().unprotect(sealed);
}

ProtectionKind FakeProtection::kind() {
    if (faults().check("ProtectionKey")) return ProtectionKind::None;
    return Protection::real().kind();
}

KeyState FakeProtection::keyState(ProtectionKind key) {
    if (faults().check("ProtectionKey")) return KeyState::Refused;
    return Protection::real().keyState(key);
}

std::optional<ProtectionKind> FakeProtection::keyOf(const Bytes& sealed) {
    // Consults no fault, so it moves no count.
    return Protection::real().keyOf(sealed);
}

}  // namespace sorn::platform::fake
