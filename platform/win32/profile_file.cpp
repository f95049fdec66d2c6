// The profile functions of the system, called as given.
#include "platform/profile_file.h"

#include <windows.h>

#include <string>

namespace sorn::platform {
namespace {

// Makes the missing folders of the file at `path`, outermost first; failures show in the
// write that follows.
void makeFoldersOf(const char* path) {
    const std::string file(path);
    const size_t last = file.find_last_of("\\/");
    if (last == std::string::npos || last == 0) return;
    for (size_t at = file.find_first_of("\\/", 1); at != std::string::npos && at <= last;
         at = file.find_first_of("\\/", at + 1)) {
        ::CreateDirectoryA(file.substr(0, at).c_str(), nullptr);
    }
}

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

    ProfileWrite writeStrings(std::span<const ProfileChange> changes, bool makeFolder,
                              const char* path) override {
        if (makeFolder) makeFoldersOf(path);
        ProfileWrite result{.written = true};
        for (const ProfileChange& change : changes) {
            if (!writeString(change.section, change.key, change.value, path))
                result.written = false;
        }
        return result;
    }
};

}  // namespace

ProfileFile& ProfileFile::real() {
    static Win32ProfileFile instance;
    return instance;
}

}  // namespace sorn::platform
