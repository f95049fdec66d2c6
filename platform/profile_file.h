#pragma once
// The profile-file functions: the INI reads and writes the store is made of.
// The contract is that of the narrow Windows profile functions, on both backends.
#include <cstdint>

#include "platform/seam.h"

namespace sorn::platform {

class ProfileFile {
public:
    virtual ~ProfileFile() = default;

    // Copies the value of `key` in `section` (or `defaultValue`, null meaning empty,
    // when the file, section or key is missing) into `buffer`, cut to size - 1 bytes
    // and zero-terminated. Returns the bytes copied without the terminator. With a
    // null `section` or `key` the Windows function lists names; callers never ask for that.
    virtual uint32_t getString(const char* section, const char* key, const char* defaultValue,
                               char* buffer, uint32_t size, const char* path) = 0;

    // Sets `key` in `section` to `value` (null: empty), creating file, section and key as
    // needed. A null `key` removes the whole section. True on success.
    virtual bool writeString(const char* section, const char* key, const char* value,
                             const char* path) = 0;

    // Copies the section's lines as key=value, each followed by a zero byte, the list
    // ending in one more zero byte. Returns the bytes copied without that final zero;
    // a list that did not fit yields size - 2. A missing section gives 0.
    virtual uint32_t getSection(const char* section, char* buffer, uint32_t size,
                                const char* path) = 0;

    static ProfileFile& real();
};

inline ProfileFile& profileFile() {
    return Seam<ProfileFile>::get();
}

}  // namespace sorn::platform
