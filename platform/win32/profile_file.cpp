// The profile functions of the system, called as given.
#include "platform/profile_file.h"

#include <windows.h>

namespace sorn::platform {
namespace {

class Win32ProfileFile final : public ProfileFile {
public:
    uint32_t getString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) override {
        return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
    }

    bool writeString(const char* section, const char* key, const char* value,
                     const char* path) override {
        return ::WritePrivateProfileStringA(section, key, value, path) != FALSE;
    }

    uint32_t getSection(const char* section, char* buffer, uint32_t size,
                        const char* path) override {
        return ::GetPrivateProfileSectionA(section, buffer, size, path);
    }
};

}  // namespace

ProfileFile& ProfileFile::real() {
    static Win32ProfileFile instance;
    return instance;
}

}  // namespace sorn::platform
