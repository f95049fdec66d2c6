// The Files seam on POSIX, through the one file layer (file_system.h, durable.h).
#include "platform/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/posix/durable.h"
#include "platform/posix/file_system.h"
#include "platform/posix/private_entry.h"
#include "platform/posix/process_user.h"

namespace sorn::platform {
namespace {

using posix::fileSystem;

SysError codeOf(int error) {
    return static_cast<SysError>(error);
}

// The size an append open saw, for the size query and the seek to the end that follow it on
// the same thread and descriptor (a log append asks right after opening).
struct OpenedSize {
    int fd = -1;
    uint64_t size = 0;
};
thread_local OpenedSize openedSize;

void forgetOpenedSize(FileHandle handle) {
    if (openedSize.fd == static_cast<int>(handle)) openedSize.fd = -1;
}

// A log file: when it exists, used only if it is a regular file of the user's own; one that
// others can read (made by an older build, a copy) is set back to 0600 first. Else made new
// with exclusive creation. Never through a link.
int openPrivateAppend(const std::string& path, int& fd) {
    posix::FileSystem& fs = fileSystem();
    const int append = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = fs.open(path, append, 0, fd);
        if (error == ENOENT) {
            error = fs.open(path, append | O_CREAT | O_EXCL, 0600, fd);
            if (error == EEXIST) continue;  // made by another caller meanwhile
            if (error == 0) openedSize = {fd, 0};
            return error;
        }
        if (error) return error == ENXIO ? EPERM : error;  // ENXIO: a planted FIFO
        struct stat info {};
        if ((error = fs.fstat(fd, info)) == 0 &&
            (error = posix::keepPrivate(fd, info, posix::EntryKind::File)) == 0) {
            openedSize = {fd, static_cast<uint64_t>(info.st_size)};
            return 0;
        }
        fs.close(fd);
        fd = -1;
        return error ? error : EPERM;
    }
    return EEXIST;
}

// Appends all of `data`; a write that fails part-way is cut back to the size the file had
// before it, so no torn line stays for the next one to be glued onto.
int appendWhole(int fd, std::string_view data) {
    size_t written = 0;
    const int error = posix::writeAll(fd, data, &written);
    struct stat info {};
    if (error && written > 0 && fileSystem().fstat(fd, info) == 0 &&
        info.st_size >= static_cast<off_t>(written)) {
        fileSystem().ftruncate(fd, info.st_size - static_cast<off_t>(written));
    }
    return error;
}

class PosixFiles final : public Files {
public:
    SysError open(const std::string& path, OpenMode mode, FileHandle& handle) override {
        int fd = -1;
        int error = 0;
        switch (mode) {
            case OpenMode::AppendExclusive:
                error = openPrivateAppend(path, fd);
                break;
            case OpenMode::ReadShared:
            case OpenMode::ReadSequential:
                error = fileSystem().open(path, O_RDONLY, 0, fd);
                break;
        }
        if (error) return codeOf(error);
        if (mode == OpenMode::ReadSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        handle = fd;
        return kOk;
    }

    SysError size(FileHandle handle, uint64_t& bytes) override {
        if (openedSize.fd == static_cast<int>(handle)) {
            bytes = openedSize.size;  // kept for the seek to the end that follows
            return kOk;
        }
        struct stat info {};
        if (const int error = fileSystem().fstat(static_cast<int>(handle), info)) {
            return codeOf(error);
        }
        bytes = static_cast<uint64_t>(info.st_size);
        return kOk;
    }

    SysError seek(FileHandle handle, uint64_t offset) override {
        // An append handle writes at the end whatever its position (O_APPEND): the seek to
        // the end its open saw costs no call.
        const bool toAppendEnd =
            openedSize.fd == static_cast<int>(handle) && offset == openedSize.size;
        forgetOpenedSize(handle);
        if (toAppendEnd) return kOk;
        return codeOf(fileSystem().seek(static_cast<int>(handle), static_cast<off_t>(offset)));
    }

    // Appends go to the end (O_APPEND), whole or not at all.
    SysError write(FileHandle handle, const void* data, size_t length) override {
        forgetOpenedSize(handle);
        return codeOf(
            appendWhole(static_cast<int>(handle), {static_cast<const char*>(data), length}));
    }

    SysError read(FileHandle handle, void* data, size_t length, size_t& got) override {
        forgetOpenedSize(handle);
        got = 0;
        return codeOf(fileSystem().read(static_cast<int>(handle), data, length, got));
    }

    SysError close(FileHandle handle) override {
        forgetOpenedSize(handle);
        return codeOf(fileSystem().close(static_cast<int>(handle)));
    }

    bool statSize(const std::string& path, int64_t& bytes) override {
        struct stat info {};
        if (fileSystem().stat(path, info) != 0) return false;
        bytes = static_cast<int64_t>(info.st_size);
        return true;
    }

    // Wildcards count in the last part of the path only (a folder's name is taken as it is);
    // a leading dot is matched only by a pattern that starts with one, as the shell does.
    bool anyMatches(const std::string& pattern) override {
        struct stat info {};
        const size_t slash = pattern.rfind('/');
        const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        if (name.find_first_of("*?") == std::string::npos) {
            return fileSystem().stat(pattern, info) == 0;
        }
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : pattern.substr(0, slash);
        std::vector<std::string> names;
        if (fileSystem().list(folder, names) != 0) return false;
        for (const std::string& entry : names) {
            if (::fnmatch(name.c_str(), entry.c_str(), FNM_PERIOD) == 0) return true;
        }
        return false;
    }

    // Folders the library makes are the user's alone.
    SysError makeDirectory(const std::string& path) override {
        return codeOf(fileSystem().mkdir(path, 0700));
    }

    SysError removeFile(const std::string& path) override {
        return codeOf(fileSystem().unlink(path));
    }

    bool refusedAsNotPrivate(SysError error) override {
        return error == ELOOP || error == EPERM || error == EISDIR;
    }

    SysError checkPrivateFolder(const std::string& folder) override {
        struct stat info {};
        if (const int error = fileSystem().lstat(folder, info)) return codeOf(error);
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
        return posix::isPrivateEntry(info, posix::EntryKind::Folder) ? kOk : codeOf(EPERM);
    }
};

}  // namespace

Files& Files::real() {
    static PosixFiles instance;
    return instance;
}

}  // namespace sorn::platform
