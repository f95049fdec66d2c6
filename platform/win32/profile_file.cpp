// The profile functions of the system, called with texts they keep as written: a change
// the store refuses reaches them never, and a record's changes are all checked first.
#include "platform/profile_file.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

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

std::string_view textOf(const char* text) {
    return text ? std::string_view(text, std::strlen(text)) : std::string_view();
}

// Why the system's profile functions must not be given this change, if they must not.
ProfileRefusal refusalOf(const ProfileChange& change) {
    const std::string_view section = textOf(change.section);
    const std::string_view key = textOf(change.key);
    const std::string_view value = textOf(change.value);
    if (changesStructure(section, key, value)) return ProfileRefusal::Structure;
    if (profileRefuses(section, key, value)) return ProfileRefusal::TooLong;
    return ProfileRefusal::None;
}

}  // namespace

bool profileRefuses(std::string_view section, std::string_view key, std::string_view value) {
    return changesStructure(section, key, value) || section.size() > kLongestProfileText ||
           key.size() > kLongestProfileText || value.size() > kLongestProfileText;
}

namespace {

class Win32ProfileFile final : public ProfileFile {
public:
    uint32_t getString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) override {
        return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
    }

    bool writeString(const char* section, const char* key, const char* value,
                     const char* path) override {
        if (refusalOf({section, key, value}) != ProfileRefusal::None) return false;
        return ::WritePrivateProfileStringA(section, key, value, path) != FALSE;
    }

    uint32_t getSection(const char* section, char* buffer, uint32_t size,
                        const char* path) override {
        return ::GetPrivateProfileSectionA(section, buffer, size, path);
    }

    ProfileWrite writeStrings(std::span<const ProfileChange> changes, bool makeFolder,
                              const char* path) override {
        // A change refused stops the whole record before any of it is written.
        for (const ProfileChange& change : changes) {
            const ProfileRefusal refused = refusalOf(change);
            if (refused != ProfileRefusal::None) return ProfileWrite{.refused = refused};
        }
        // The read-only attribute keeps the system's functions from the file: said, not tried.
        const DWORD attributes = ::GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return ProfileWrite{.refused = ProfileRefusal::ReadOnly};
        if (makeFolder) makeFoldersOf(path);
        ProfileWrite result{.written = true};
        for (const ProfileChange& change : changes) {
            if (!::WritePrivateProfileStringA(change.section, change.key, change.value, path))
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
