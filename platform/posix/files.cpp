#include "platform/files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorn::platform {
namespace {

SysError lastError() {
    return static_cast<SysError>(errno ? errno : EIO);
}

class PosixFiles final : public Files {
public:
    SysError open(const std::string& path, OpenMode mode, FileHandle& handle) override {
        int flags = O_CLOEXEC;
        switch (mode) {
            case OpenMode::AppendExclusive:
                flags |= O_WRONLY | O_CREAT;
                break;
            case OpenMode::ReadShared:
            case OpenMode::ReadSequential:
                flags |= O_RDONLY;
                break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return lastError();
        if (mode == OpenMode::ReadSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        handle = fd;
        return kOk;
    }

    SysError size(FileHandle handle, uint64_t& bytes) override {
        struct stat info {};
        if (::fstat(static_cast<int>(handle), &info) != 0) return lastError();
        bytes = static_cast<uint64_t>(info.st_size);
        return kOk;
    }

    SysError seek(FileHandle handle, uint64_t offset) override {
        if (::lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
            return lastError();
        }
        return kOk;
    }

    SysError write(FileHandle handle, const void* data, size_t length) override {
        const char* next = static_cast<const char*>(data);
        while (length > 0) {
            const ssize_t done = ::write(static_cast<int>(handle), next, length);
            if (done < 0) {
                if (errno == EINTR) continue;
                return lastError();
            }
            next += done;
            length -= static_cast<size_t>(done);
        }
        return kOk;
    }

    SysError read(FileHandle handle, void* data, size_t length, size_t& got) override {
        got = 0;
        for (;;) {
            const ssize_t done = ::read(static_cast<int>(handle), data, length);
            if (done >= 0) {
                got = static_cast<size_t>(done);
                return kOk;
            }
            if (errno != EINTR) return lastError();
        }
    }

    SysError close(FileHandle handle) override {
        return ::close(static_cast<int>(handle)) == 0 ? kOk : lastError();
    }

    bool statSize(const std::string& path, int64_t& bytes) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return false;
        bytes = static_cast<int64_t>(info.st_size);
        return true;
    }

    bool anyMatches(const std::string& pattern) override {
        if (pattern.find_first_of("*?") == std::string::npos) {
            struct stat info {};
            return ::stat(pattern.c_str(), &info) == 0;
        }
        glob_t found{};
        const bool any =
            ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
        ::globfree(&found);
        return any;
    }

    SysError makeDirectory(const std::string& path) override {
        return ::mkdir(path.c_str(), 0777) == 0 ? kOk : lastError();
    }

    SysError removeFile(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? kOk : lastError();
    }
};

}  // namespace

Files& Files::real() {
    static PosixFiles instance;
    return instance;
}

}  // namespace sorn::platform
