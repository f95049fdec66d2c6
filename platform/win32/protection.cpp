// The system's per-user data protection: sealed for the current user, never with a prompt.
#include "platform/protection.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <dpapi.h>

namespace sorn::platform {
namespace {

// The output blob as bytes; the system's copy is freed.
Bytes takeBlob(DATA_BLOB& blob) {
    Bytes bytes(blob.pbData, blob.pbData + blob.cbData);
    ::LocalFree(blob.pbData);
    return bytes;
}

class Win32Protection final : public Protection {
public:
    std::optional<Bytes> protect(std::string_view plain) override {
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB out{};
        if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out)) {
            return std::nullopt;
        }
        return takeBlob(out);
    }

    std::optional<Bytes> unprotect(const Bytes& sealed) override {
        if (sealed.empty()) return std::nullopt;
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
        DATA_BLOB out{};
        if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return std::nullopt;
        }
        return takeBlob(out);
    }

    ProtectionKind kind() override { return ProtectionKind::System; }
};

}  // namespace

Protection& Protection::real() {
    static Win32Protection instance;
    return instance;
}

}  // namespace sorn::platform
