#pragma once
// CIni: the accessor of the store's INI file. One short-lived instance per store operation;
// no cache between operations: each is one or a few complete profile-file calls, served
// from one loaded view of the file where the backend has one.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/profile_file.h"

namespace sorn {

class CIni {
public:
    CIni() = default;
    virtual ~CIni() = default;
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // Keeps a private copy of `path` (none when absent). Without a path, reads give their
    // defaults and writes fail, and the file functions are not called.
    void SetFilePath(const char* path);

    // The stored value, or `defaultValue` (the empty text when absent); read whole at any length.
    std::string ReadString(const char* section, const char* key,
                           const char* defaultValue = nullptr) const;
    // The value's first 64 bytes as an unsigned decimal number, reinterpreted as signed;
    // `defaultValue` for a missing key or an empty value.
    int32_t ReadInt(const char* section, const char* key, int32_t defaultValue) const;
    // False without writing when section or key is absent; an absent value is the empty text.
    bool WriteString(const char* section, const char* key, const char* value) const;
    bool WriteInt(const char* section, const char* key, int32_t value) const;
    // The section's key=value lines into `buffer`; without a buffer, the size one needs.
    uint32_t ReadSection(const char* section, char* buffer, uint32_t size) const;
    // The section's key names, each with a zero byte, then one more zero byte; the count of
    // bytes without that last zero. Without a buffer, that count uncut.
    uint32_t ReadKeyNames(const char* section, char* buffer, uint32_t size) const;
    // Removes the section and every key in it.
    void DeleteSection(const char* section) const;
    // Removes every line of `key` in the section; false when that could not be written.
    bool DeleteKey(const char* section, const char* key) const;

    // One loaded view of the store for the reads of this thread while it lives (a record
    // read whole); null when there is no path or the backend reads the file at every call.
    std::unique_ptr<platform::ProfileFile::View> HoldView() const;

    // The writes of a record as one: while one lives, every CIni write of this thread is
    // kept, and when the outermost ends they are made in order as one store write (on
    // POSIX one atomic replacement after one lock wait).
    class RecordWrite {
    public:
        RecordWrite();
        ~RecordWrite();
        RecordWrite(const RecordWrite&) = delete;
        RecordWrite& operator=(const RecordWrite&) = delete;

    private:
        int m_unwinding;  // exceptions in flight when the record began
    };

private:
    // Every write goes here: kept for a record, else made now.
    bool write(std::span<const platform::ProfileChange> changes) const;

    std::optional<std::string> m_filePath;
};

// The trace text of a store write made without the store's lock, which stayed busy or could
// not be had at all (the atomic replacement still keeps the file whole).
inline constexpr std::string_view kWrittenWithoutLock =
    "CIni - the store lock was not to be had; written without it";

// The diagnostic (to the debugger output) of a store write refused because something other
// than a file sits at the store's path; the kind and the path follow.
inline constexpr std::string_view kStoreNotAFile = "CIni - the store was not written: there is ";

// The words for what sits at the store's path in that line.
std::string_view notAFileText(platform::NotAFile found);

// The trace texts of a store write refused whole, before anything was written.
inline constexpr std::string_view kRefusedStructure =
    "CIni - refused: a line break, or a key with '=' or a leading '[' or ';', would change the "
    "store's structure; nothing written";
inline constexpr std::string_view kRefusedReadOnly =
    "CIni - refused: the store is marked read-only; nothing written";
inline constexpr std::string_view kRefusedTooLong =
    "CIni - refused: a name or value is longer than the system's profile functions keep; "
    "nothing written";

}  // namespace sorn
