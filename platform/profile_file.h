#pragma once
// The profile-file functions: the INI reads and writes the store is made of.
// The contract is that of the narrow Windows profile functions, on both backends.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/profile_rules.h"
#include "platform/seam.h"

namespace sorn::platform {

// One change of a write: `value` null removes the key, `key` null the whole section.
struct ProfileChange {
    const char* section = nullptr;
    const char* key = nullptr;
    const char* value = nullptr;
};

// What sits at the file's path in place of a regular file, when that stops a write.
enum class NotAFile { None, Folder, Fifo, Socket, Device, Other };

struct ProfileWrite {
    bool written = false;  // every change is in the file (or already was)
    bool withoutLock =
        false;  // the store's lock stayed busy or could not be had; written without it
    NotAFile found = NotAFile::None;  // the write failed: this sits at the path
    ProfileRefusal refused = ProfileRefusal::None;  // why nothing was written, if refused
};

class ProfileFile {
public:
    virtual ~ProfileFile() = default;

    // Copies the value of `key` in `section` (or `defaultValue`, null meaning empty,
    // when the file, section or key is missing) into `buffer`, cut to size - 1 bytes
    // and zero-terminated. Returns the bytes copied without the terminator. A null
    // `section` lists the section names, a null `key` the section's key names, each with a
    // zero byte and one more at the end (sornctl's data list asks for the section names).
    virtual uint32_t getString(const char* section, const char* key, const char* defaultValue,
                               char* buffer, uint32_t size, const char* path) = 0;

    // Sets `key` in `section` to `value`, creating file, section and key as needed. A null
    // `value` removes the key, a null `key` the whole section. True on success.
    virtual bool writeString(const char* section, const char* key, const char* value,
                             const char* path) = 0;

    // Copies the section's lines as key=value, each followed by a zero byte, the list
    // ending in one more zero byte. Returns the bytes copied without that final zero;
    // a list that did not fit yields size - 2. A missing section gives 0.
    virtual uint32_t getSection(const char* section, char* buffer, uint32_t size,
                                const char* path) = 0;

    // The changes in order, each as writeString makes it. POSIX makes them one atomic
    // replacement of the file after one lock wait; Windows calls writeString for each.
    // `makeFolder`: the file's missing folders are made first (0700 on POSIX).
    virtual ProfileWrite writeStrings(std::span<const ProfileChange> changes, bool makeFolder,
                                      const char* path) = 0;

    // While the returned view lives, this thread's reads of `path` use one loaded copy
    // of the file, so that one store operation reads it once. Null where every call reads
    // the file anyway.
    class View {
    public:
        virtual ~View() = default;
    };
    virtual std::unique_ptr<View> holdView(const char* /*path*/) { return nullptr; }

    // What getString would copy with a buffer large enough, or getSection's list (without its
    // final zero), as a view of the file this thread holds loaded for `path` (see holdView),
    // valid while that view lives and the thread writes nothing; nullopt where the backend
    // holds no loaded file.
    virtual std::optional<std::string_view> loadedString(const char* /*section*/,
                                                         const char* /*key*/,
                                                         const char* /*defaultValue*/,
                                                         const char* /*path*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string_view> loadedSection(const char* /*section*/,
                                                          const char* /*path*/) {
        return std::nullopt;
    }
    // Calls visit for each item of getSection's list (without its zero byte), in order, from
    // the file this thread holds loaded for `path`; false, and nothing visited, where the
    // backend holds none.
    virtual bool visitLoadedSection(const char* /*section*/, const char* /*path*/,
                                    const std::function<void(std::string_view)>& /*visit*/) {
        return false;
    }

    static ProfileFile& real();
};

inline ProfileFile& profileFile() {
    return Seam<ProfileFile>::get();
}

}  // namespace sorn::platform
