// The per-user registry through the narrow registry calls.
#include "platform/registry.h"

#include <windows.h>

namespace sorn::platform {
namespace {

HKEY asKey(RegistryKey key) {
    return reinterpret_cast<HKEY>(key);
}

class Win32Registry final : public Registry {
public:
    // Opens an existing key and creates none; every root leads to the current user's hive. `key`
    // is written only on success, so a failed call leaves the caller's value as it was.
    SysError openKey(RegistryRoot, const std::string& path, uint32_t access,
                     RegistryKey& key) override {
        HKEY opened = nullptr;
        const LONG status = ::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &opened);
        if (status != ERROR_SUCCESS) return static_cast<SysError>(status);
        key = reinterpret_cast<RegistryKey>(opened);
        return kOk;
    }

    // `size` goes to the system unchanged, and for REG_SZ it counts the closing null: "abc" takes
    // 4.
    SysError setStringValue(RegistryKey key, const std::string& name, const char* data,
                            uint32_t size) override {
        return static_cast<SysError>(::RegSetValueExA(asKey(key), name.c_str(), 0, REG_SZ,
                                                      reinterpret_cast<const BYTE*>(data), size));
    }

    // Blocks until the key's changes are on disk, so it costs far more than setting a value.
    SysError flushKey(RegistryKey key) override {
        return static_cast<SysError>(::RegFlushKey(asKey(key)));
    }

    SysError closeKey(RegistryKey key) override {
        return static_cast<SysError>(::RegCloseKey(asKey(key)));
    }
};

}  // namespace

Registry& Registry::real() {
    static Win32Registry instance;
    return instance;
}

}  // namespace sorn::platform
