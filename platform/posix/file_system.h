#pragma once
// The POSIX file calls every writer of the library goes through, one virtual call per
// system call, so that a test can fail the Nth call or model a power cut (see
// platform/fake/). Each call returns 0 or the errno value; EINTR is retried inside.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/seam.h"

namespace sorn::platform::posix {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // open(2); O_CLOEXEC is always added.
    virtual int open(const std::string& path, int flags, mode_t mode, int& fd) = 0;
    virtual int close(int fd) = 0;
    // One read(2): `got` is 0 at the end of the file.
    virtual int read(int fd, void* data, size_t length, size_t& got) = 0;
    // One write(2): `done` may be short of `length`.
    virtual int write(int fd, const void* data, size_t length, size_t& done) = 0;
    virtual int fsync(int fd) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    // lseek(2) to `offset` from the start.
    virtual int seek(int fd, off_t offset) = 0;
    virtual int fstat(int fd, struct stat& info) = 0;
    virtual int lstat(const std::string& path, struct stat& info) = 0;
    // stat(2): follows a symbolic link.
    virtual int stat(const std::string& path, struct stat& info) = 0;
    // readlink(2): the text of the symbolic link at `path`.
    virtual int readLink(const std::string& path, std::string& target) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // link(2): a second name for a file; EEXIST when `to` exists.
    virtual int link(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int mkdir(const std::string& path, mode_t mode) = 0;
    // The names in a folder, without "." and "..".
    virtual int list(const std::string& folder, std::vector<std::string>& names) = 0;
    // flock(2) with LOCK_NB added: EWOULDBLOCK when another holder has it.
    virtual int tryLock(int fd, bool exclusive) = 0;
    // An open-file-description record lock (F_OFD_SETLK) of the whole file for writing, which
    // never meets a flock of the same file: EWOULDBLOCK when another holder has it. Needs a
    // descriptor open for writing; let go when its last descriptor is closed.
    virtual int tryLockRecord(int fd) = 0;
    // flock(LOCK_UN): lets go the flock of the descriptor, which stays open.
    virtual int unlock(int fd);
    virtual int rmdir(const std::string& path) = 0;
    // access(2) with the real ids: 0 when every right in `mode` is granted.
    virtual int access(const std::string& path, int mode) = 0;

    // Calls relative to an open folder, for walks that must not follow a link between steps.
    // openat(2); O_CLOEXEC is always added.
    virtual int openAt(int folder, const std::string& name, int flags, mode_t mode, int& fd) = 0;
    // fstatat(2) with `flags` (AT_SYMLINK_NOFOLLOW to look at a link itself).
    virtual int fstatAt(int folder, const std::string& name, struct stat& info, int flags) = 0;
    // unlinkat(2): AT_REMOVEDIR in `flags` removes an empty folder.
    virtual int unlinkAt(int folder, const std::string& name, int flags) = 0;
    // The names in the open folder `folder`, without "." and ".."; `folder` stays open.
    virtual int listAt(int folder, std::vector<std::string>& names) = 0;

    static FileSystem& real();
};

inline FileSystem& fileSystem() {
    return Seam<FileSystem>::get();
}

}  // namespace sorn::platform::posix
