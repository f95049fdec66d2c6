#pragma once
// The POSIX file layer for tests: forwards every call to the real one, fails the Nth call
// (of any name, or of one name) once, and keeps a crash model of watched folders: what a
// power cut would leave of them, with every change that was not flushed dropped.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/file_system.h"

namespace sorn::platform::fake {

class FakeFileSystem final : public posix::FileSystem {
public:
    // Forwards to `below`: the real layer, or one a test changed.
    explicit FakeFileSystem(posix::FileSystem& below = posix::FileSystem::real()) : real_(below) {}

    // The names calls count under: open, close, read, write, fsync, ftruncate, seek, fstat, lstat,
    // stat, readLink, fchmod, fchown, rename, link, unlink, mkdir, list, tryLock, tryLockRecord,
    // rmdir, access, openAt, fstatAt, unlinkAt, listAt.
    // Fails the `n`th call from now (1: the next) with `error`, once; only calls named
    // `call` count when it is given. A failed close still closes the descriptor. The shared
    // fault plan (faults(): a call by name, after some passes, some times) applies as well.
    void failCall(int n, int error = EIO, std::string call = {});
    // Whether the planned failure has happened, and the calls counted since the plan.
    bool faultHit() const;
    int calls() const;
    void clearFaults();

    // Starts the crash model of `folder`: its entries and their data as they are now count
    // as flushed. A file's data counts once the file is flushed; a name made, renamed or
    // removed once its folder is flushed.
    void watch(const std::string& folder);
    void stopWatching();
    // The regular files of the watched folders (path -> content) after a power cut now.
    std::map<std::string, std::string> afterPowerCut() const;
    // Called after every call while a folder is watched, with the call's name.
    std::function<void(const std::string& call)> onStep;

    int open(const std::string& path, int flags, mode_t mode, int& fd) override;
    int close(int fd) override;
    int read(int fd, void* data, size_t length, size_t& got) override;
    int write(int fd, const void* data, size_t length, size_t& done) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int seek(int fd, off_t offset) override;
    int fstat(int fd, struct stat& info) override;
    int lstat(const std::string& path, struct stat& info) override;
    int stat(const std::string& path, struct stat& info) override;
    int readLink(const std::string& path, std::string& target) override;
    int fchmod(int fd, mode_t mode) override;
    int fchown(int fd, uid_t owner, gid_t group) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path, mode_t mode) override;
    int list(const std::string& folder, std::vector<std::string>& names) override;
    int tryLock(int fd, bool exclusive) override;
    int tryLockRecord(int fd) override;
    int rmdir(const std::string& path) override;
    int access(const std::string& path, int mode) override;
    int openAt(int folder, const std::string& name, int flags, mode_t mode, int& fd) override;
    int fstatAt(int folder, const std::string& name, struct stat& info, int flags) override;
    int unlinkAt(int folder, const std::string& name, int flags) override;
    int listAt(int folder, std::vector<std::string>& names) override;

private:
    using FileId = std::pair<dev_t, ino_t>;
    struct Folder {
        std::string path;
        std::map<std::string, FileId> flushedNames;  // regular files only
    };

    // True when this call is the one to fail (counts it).
    bool fails(const char* call, int& error);
    void step(const char* call);
    // A call that only forwards, unless it is the one to fail.
    template <class Call>
    int forward(const char* name, Call call) {
        int error = 0;
        if (!fails(name, error)) error = call();
        step(name);
        return error;
    }
    std::map<std::string, FileId> currentNames(const std::string& folder) const;

    posix::FileSystem& real_;
    mutable std::recursive_mutex lock_;
    int failAt_ = 0;
    int failError_ = 0;
    std::string failCall_;
    int counted_ = 0;
    int allCalls_ = 0;
    bool hit_ = false;
    std::map<FileId, Folder> watched_;
    std::map<FileId, std::string> flushedData_;
};

}  // namespace sorn::platform::fake
