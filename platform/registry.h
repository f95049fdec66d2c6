#pragma once
// The per-user registry, in the shape of its four narrow calls: open a key below a root
// with an access right, set a string value, flush, close. Statuses are 0 for success,
// else the system's code (2: no such key on both systems).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

using RegistryKey = std::intptr_t;

enum class RegistryRoot { CurrentUser };

// Access rights of an open.
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
inline constexpr uint32_t kKeyWrite = 0x20006;

// The per-user list of programs started at logon. On POSIX the XDG autostart folder
// stands in for it: each string value is the desktop entry "<value name>.desktop".
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The host program as the start-up list names it: a fixed path, never looked up.
#if defined(_WIN32)
inline constexpr std::string_view kHostProgramPath =
    "C:\\Program Files\\Corvane Suite\\Desktop\\Hestral.exe";
#else
inline constexpr std::string_view kHostProgramPath = "/opt/corvane-suite/desktop/hestral";
#endif

class Registry {
public:
    virtual ~Registry() = default;

    // Opens the key at `path` below `root`; on success `key` is a handle for the calls below.
    virtual SysError openKey(RegistryRoot root, const std::string& path, uint32_t access,
                             RegistryKey& key) = 0;
    // Sets the string value `name` to `data`: `size` bytes, the text and its terminating
    // zero. The value is replaced whole.
    virtual SysError setStringValue(RegistryKey key, const std::string& name, const char* data,
                                    uint32_t size) = 0;
    // Writes the key's values to disk before returning.
    virtual SysError flushKey(RegistryKey key) = 0;
    virtual SysError closeKey(RegistryKey key) = 0;

    static Registry& real();
};

inline Registry& registry() {
    return Seam<Registry>::get();
}

}  // namespace sorn::platform
