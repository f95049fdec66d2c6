#pragma once
// Protection that forwards to the real backend unless the fault plan fails the call.
// Call names: CryptProtectData, CryptUnprotectData, and ProtectionKey (no key can be
// had or made: both directions fail and every key is refused, as the real backend does then).
#include "platform/protection.h"

namespace sorn::platform::fake {

class FakeProtection final : public Protection {
public:
    std::optional<Bytes> protect(std::string_view plain) override;
    std::optional<Bytes> unprotect(const Bytes& sealed) override;
    ProtectionKind kind() override;
    KeyState keyState(ProtectionKind key) override;
    std::optional<ProtectionKind> keyOf(const Bytes& sealed) override;
};

}  // namespace sorn::platform::fake
