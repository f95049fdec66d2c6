/*
 * Passes arguments and result codes through unchanged to a target chosen at construction. It adds
 * no state beyond that reference, no locking and no counting, so what a caller sees is what the
 * target does. A derived class replaces single methods, and the rest keep going to the target.
 */
#pragma once
// The POSIX file layer forwarding every call to another one (the real one unless named), so
// that a test overrides only the call it changes.
#include "platform/posix/file_system.h"

namespace sorn::platform::fake {

// Calls go to the target and not back through this object: an override of unlink, for example, has
// no effect on unlinkAt, which has to be overridden separately.
class ForwardingFileSystem : public posix::FileSystem {
public:
    // The target is held by reference and not owned, so it must outlive this object.
    explicit ForwardingFileSystem(posix::FileSystem& target = posix::FileSystem::real())
        : target_(target) {}

    int open(const std::string& p, int f, mode_t m, int& fd) override {
        return real().open(p, f, m, fd);
    }
    int close(int fd) override { return real().close(fd); }
    int read(int fd, void* d, size_t l, size_t& got) override { return real().read(fd, d, l, got); }
    int write(int fd, const void* d, size_t l, size_t& done) override {
        return real().write(fd, d, l, done);
    }
    int fsync(int fd) override { return real().fsync(fd); }
    int ftruncate(int fd, off_t l) override { return real().ftruncate(fd, l); }
    int seek(int fd, off_t o) override { return real().seek(fd, o); }
    int fstat(int fd, struct stat& i) override { return real().fstat(fd, i); }
    int lstat(const std::string& p, struct stat& i) override { return real().lstat(p, i); }
    int stat(const std::string& p, struct stat& i) override { return real().stat(p, i); }
    int readLink(const std::string& p, std::string& t) override { return real().readLink(p, t); }
    int fchmod(int fd, mode_t m) override { return real().fchmod(fd, m); }
    int fchown(int fd, uid_t o, gid_t g) override { return real().fchown(fd, o, g); }
    int rename(const std::string& f, const std::string& t) override { return real().rename(f, t); }
    int link(const std::string& f, const std::string& t) override { return real().link(f, t); }
    int unlink(const std::string& p) override { return real().unlink(p); }
    int mkdir(const std::string& p, mode_t m) override { return real().mkdir(p, m); }
    int list(const std::string& f, std::vector<std::string>& n) override {
        return real().list(f, n);
    }
    int tryLock(int fd, bool e) override { return real().tryLock(fd, e); }
    int tryLockRecord(int fd) override { return real().tryLockRecord(fd); }
    int rmdir(const std::string& p) override { return real().rmdir(p); }
    int access(const std::string& p, int m) override { return real().access(p, m); }
    int openAt(int d, const std::string& n, int f, mode_t m, int& fd) override {
        return real().openAt(d, n, f, m, fd);
    }
    int fstatAt(int d, const std::string& n, struct stat& i, int f) override {
        return real().fstatAt(d, n, i, f);
    }
    int unlinkAt(int d, const std::string& n, int f) override { return real().unlinkAt(d, n, f); }
    int listAt(int d, std::vector<std::string>& n) override { return real().listAt(d, n); }

private:
    // Within this class the name hides the static posix::FileSystem::real(), so the methods above
    // reach the chosen target; the default argument of the constructor needs the qualified name.
    // Being private, it cannot be called from a derived class, whose overrides can call the
    // ForwardingFileSystem method they replace.
    posix::FileSystem& real() { return target_; }
    posix::FileSystem& target_;
};

}  // namespace sorn::platform::fake
