#pragma once
// Files and folders, one call per system step so that callers can report the step
// that failed. Handles are opaque and closed by the caller with close().
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

using FileHandle = std::intptr_t;

enum class OpenMode {
    AppendExclusive,  // write access at the end, no sharing, open or create empty; on POSIX a
                      // link, or an existing file that is not the user's own regular file, is
                      // refused (see refusedAsNotPrivate); the user's own file that others can
                      // read is set back to 0600
    ReadShared,       // read access, shared for reading, existing files only
    ReadSequential,   // as ReadShared, with the sequential-scan hint
};

class Files {
public:
    virtual ~Files() = default;

    virtual SysError open(const std::string& path, OpenMode mode, FileHandle& handle) = 0;
    // Size of an open file.
    virtual SysError size(FileHandle handle, uint64_t& bytes) = 0;
    // Moves the file position to `offset` from the start.
    virtual SysError seek(FileHandle handle, uint64_t offset) = 0;
    // Writes all of `data`; a partial write is reported as a failure, and on POSIX a short
    // append is cut back, so the file holds all of `data` or none of it.
    virtual SysError write(FileHandle handle, const void* data, size_t length) = 0;
    // Reads up to `length` bytes; `got` is 0 at the end of the file.
    virtual SysError read(FileHandle handle, void* data, size_t length, size_t& got) = 0;
    virtual SysError close(FileHandle handle) = 0;

    // Size of the file at `path` (the _stat/stat call); false when it cannot be examined.
    virtual bool statSize(const std::string& path, int64_t& bytes) = 0;
    // True when a file or folder matches `pattern` (wildcards * and ? allowed).
    virtual bool anyMatches(const std::string& pattern) = 0;
    virtual SysError makeDirectory(const std::string& path) = 0;
    virtual SysError removeFile(const std::string& path) = 0;

    // True when `error`, from an AppendExclusive open, means the file was refused as not the
    // user's own file (POSIX: a link, another owner, not a regular file), which no later
    // attempt changes. Never on Windows.
    virtual bool refusedAsNotPrivate(SysError error) {
        (void)error;
        return false;
    }
    // kOk when `folder` may hold the user's private files: POSIX: a folder, not a link, of
    // the user's own that no one else can write. Windows: always (the profile's ACLs decide).
    virtual SysError checkPrivateFolder(const std::string& folder) {
        (void)folder;
        return kOk;
    }

    static Files& real();
};

inline Files& files() {
    return Seam<Files>::get();
}

}  // namespace sorn::platform
