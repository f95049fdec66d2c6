// Files through the kernel's handle calls, sizes in 64 bits (the handle's size and the
// runtime's _stat64), matches through a file search.
#include "platform/files.h"

#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/win32/last_error.h"

namespace sorn::platform {
namespace {

using win32::lastError;

// Sequential scan with the read-only, hidden, system and archive bits, as the checksum asks.
constexpr DWORD kSequentialReadFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY |
                                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE;
// Stops the build if a flag is added or dropped: the sequential scan flag gives 0x08000000, and
// the four attribute bits 0x01, 0x02, 0x04 and 0x20 add up to 0x27.
static_assert(kSequentialReadFlags == 0x08000027);

HANDLE asHandle(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Keeps no state of its own: the caller holds each handle from open() and gives it back through
// close(). Failing calls read the system's error at once, before another call can replace it.
class Win32Files final : public Files {
public:
    SysError open(const std::string& path, OpenMode mode, FileHandle& handle) override {
        HANDLE file = INVALID_HANDLE_VALUE;
        switch (mode) {
            case OpenMode::AppendExclusive:
                // Share mode 0 refuses every other open while this handle lives. OPEN_ALWAYS
                // creates a missing file and keeps the content of an existing one, but the
                // position starts at 0, so appending needs a seek() to the size() first.
                file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                break;
            case OpenMode::ReadShared:
                // Other readers may share the file; the open fails while someone holds it for
                // writing, and later writers are refused until close().
                file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                break;
            case OpenMode::ReadSequential:
                file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, kSequentialReadFlags, nullptr);
                break;
        }
        // CreateFileA signals failure with this value, not with null; `handle` is then left
        // untouched.
        if (file == INVALID_HANDLE_VALUE) return lastError();
        handle = reinterpret_cast<FileHandle>(file);
        return kOk;
    }

    SysError size(FileHandle handle, uint64_t& bytes) override {
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(asHandle(handle), &length)) return lastError();
        bytes = static_cast<uint64_t>(length.QuadPart);
        return kOk;
    }

    SysError seek(FileHandle handle, uint64_t offset) override {
        LARGE_INTEGER to{};
        // An offset above the signed 64-bit range turns negative here, and the system refuses a
        // position before the file's start.
        to.QuadPart = static_cast<LONGLONG>(offset);
        return ::SetFilePointerEx(asHandle(handle), to, nullptr, FILE_BEGIN) ? kOk : lastError();
    }

    // One WriteFile call; a call that succeeds counts as a full write.
    SysError write(FileHandle handle, const void* data, size_t length) override {
        DWORD written = 0;
        if (!::WriteFile(asHandle(handle), data, static_cast<DWORD>(length), &written, nullptr)) {
            return lastError();
        }
        return kOk;
    }

    SysError read(FileHandle handle, void* data, size_t length, size_t& got) override {
        DWORD done = 0;
        // Cleared first, so that a failed read reports no bytes. Success with `got` at 0 means the
        // end of the file.
        got = 0;
        if (!::ReadFile(asHandle(handle), data, static_cast<DWORD>(length), &done, nullptr)) {
            return lastError();
        }
        got = done;
        return kOk;
    }

    SysError close(FileHandle handle) override {
        return ::CloseHandle(asHandle(handle)) ? kOk : lastError();
    }

    bool statSize(const std::string& path, int64_t& bytes) override {
        struct _stat64 info {};
        if (::_stat64(path.c_str(), &info) != 0) return false;
        bytes = static_cast<int64_t>(info.st_size);
        return true;
    }

    bool anyMatches(const std::string& pattern) override {
        WIN32_FIND_DATAA found{};
        // Directories match too, and a pattern without wildcards tests for that one name.
        HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        ::FindClose(search);
        return true;
    }

    SysError makeDirectory(const std::string& path) override {
        // Creates the last folder of the path only; a missing parent or an existing name is an
        // error.
        return ::CreateDirectoryA(path.c_str(), nullptr) ? kOk : lastError();
    }

    SysError removeFile(const std::string& path) override {
        return ::DeleteFileA(path.c_str()) ? kOk : lastError();
    }
};

}  // namespace

Files& Files::real() {
    static Win32Files instance;
    return instance;
}

}  // namespace sorn::platform
