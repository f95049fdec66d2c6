/*
 * Runs each file call through fails(), then the real layer, then step(), which tells the observer.
 * Beside this it models a power cut with two maps: the names each watched folder had at its last
 * flush, and the data each file had at its last flush, both tied together by device and inode.
 * Only watch() and fsync() add to the model, and afterPowerCut() joins the two. The lock is
 * recursive because methods that hold it call others that take it, as clearFaults-style helpers
 * and observers may do.
 */
#include "platform/fake/posix/fake_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fake/faults.h"

namespace sorn::platform::fake {
namespace {

// The whole content of a file (or of an open one, by its /proc name), read through a
// descriptor of its own.
std::string contentOf(const std::string& path) {
    // A file that cannot be opened gives an empty string, and a read error ends the loop with what
    // was read so far. These are direct system calls, so they neither count as calls nor meet
    // planned faults.
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    char chunk[65536];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        content.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace

void FakeFileSystem::failCall(int n, int error, std::string call) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Counting starts afresh, so `n` is relative to this moment; 0 means no failure is planned
    // here.
    failAt_ = n;
    failError_ = error;
    failCall_ = std::move(call);
    counted_ = 0;
    allCalls_ = 0;
    hit_ = false;
}

bool FakeFileSystem::faultHit() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return hit_;
}

int FakeFileSystem::calls() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return allCalls_;
}

void FakeFileSystem::clearFaults() {
    // Drops only this object's own plan; rules in the shared faults() stay until they are cleared
    // there.
    failCall(0);
}

bool FakeFileSystem::fails(const char* call, int& error) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++allCalls_;
    // The fault plan of every fake names this layer's calls too ("rename", "fsync", ...).
    if (const std::optional<SysError> planned = faults().check(call)) {
        // The shared plan goes first. A failure from it adds to allCalls_, but neither advances
        // counted_ nor sets hit_, so faultHit() reports only failures set by failCall().
        error = static_cast<int>(*planned);
        return true;
    }
    if (failAt_ == 0 || hit_) return false;
    if (!failCall_.empty() && failCall_ != call) return false;
    // After failCall(3, EIO, "write") the first two writes bring counted_ to 1 and 2 and pass; the
    // third reaches 3 and fails. hit_ then lets later calls through.
    if (++counted_ < failAt_) return false;
    hit_ = true;
    error = failError_;
    return true;
}

void FakeFileSystem::step(const char* call) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (watched_.empty()) return;
        // Copied so that it can run after this lock is released. The observer may call
        // afterPowerCut() to inspect the model at this very step; a file call it makes through
        // this object is reported to it in turn.
        observer = onStep;
    }
    if (observer) observer(call);
}

std::map<std::string, FakeFileSystem::FileId> FakeFileSystem::currentNames(
    const std::string& folder) const {
    std::map<std::string, FileId> names;
    std::vector<std::string> entries;
    // Goes to real_ directly, so building the model uses up no planned failure. A folder that
    // cannot be listed gives an empty map.
    if (real_.list(folder, entries) != 0) return names;
    for (const std::string& name : entries) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link is left out even when it points to a
        // regular file.
        if (real_.lstat(folder + "/" + name, info) == 0 && S_ISREG(info.st_mode)) {
            names.emplace(name, FileId{info.st_dev, info.st_ino});
        }
    }
    return names;
}

void FakeFileSystem::watch(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    struct stat info {};
    if (real_.stat(folder, info) != 0) return;
    // Keyed by identity and not by path, because fsync() has only a descriptor to find the folder
    // by. Watching a folder again takes a new baseline.
    Folder& watched = watched_[FileId{info.st_dev, info.st_ino}];
    watched.path = folder;
    watched.flushedNames = currentNames(folder);
    for (const auto& [name, id] : watched.flushedNames) {
        flushedData_[id] = contentOf(folder + "/" + name);
    }
}

void FakeFileSystem::stopWatching() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    watched_.clear();
    flushedData_.clear();
}

std::map<std::string, std::string> FakeFileSystem::afterPowerCut() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::map<std::string, std::string> files;
    for (const auto& [folderId, folder] : watched_) {
        for (const auto& [name, id] : folder.flushedNames) {
            // Say "tmp" is written, flushed and renamed over "a". Until the folder is flushed, "a"
            // still leads to the old inode and its old data; after that flush it leads to the new
            // inode and the new data.
            const auto data = flushedData_.find(id);
            // A file never flushed since it was made has no data after the cut.
            files[folder.path + "/" + name] = data == flushedData_.end() ? "" : data->second;
        }
    }
    return files;
}

int FakeFileSystem::open(const std::string& path, int flags, mode_t mode, int& fd) {
    int error = 0;
    if (fails("open", error)) {
        fd = -1;
    } else {
        struct stat before {};
        // Looked up before the open, since afterwards a file just made cannot be told from an old
        // one. The lookup uses real_, so one open counts as one call.
        const bool existed = real_.lstat(path, before) == 0;
        error = real_.open(path, flags, mode, fd);
        struct stat info {};
        // The system may give a new file the inode number of a deleted one. Without the erase, the
        // new file would seem to have the flushed data of the old.
        if (error == 0 && (flags & O_CREAT) && !existed && real_.fstat(fd, info) == 0) {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            flushedData_.erase(FileId{info.st_dev, info.st_ino});  // nothing of it flushed yet
        }
    }
    step("open");
    return error;
}

int FakeFileSystem::close(int fd) {
    int error = 0;
    const bool failed = fails("close", error);
    // Runs even when a failure is planned, so the descriptor is gone either way and must not be
    // closed again.
    const int closed = real_.close(fd);
    step("close");
    return failed ? error : closed;
}

int FakeFileSystem::fsync(int fd) {
    int error = 0;
    // A planned failure skips the real flush and leaves the model unchanged, as if nothing had
    // reached the disk.
    if (!fails("fsync", error)) {
        error = real_.fsync(fd);
        struct stat info {};
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (error == 0 && !watched_.empty() && real_.fstat(fd, info) == 0) {
            const FileId id{info.st_dev, info.st_ino};
            // Flushing a folder renews its names but not the data of its files; flushing a file
            // renews its data but not its name. A new file needs both to survive the cut with its
            // content.
            if (S_ISDIR(info.st_mode)) {
                const auto folder = watched_.find(id);
                if (folder != watched_.end()) {
                    folder->second.flushedNames = currentNames(folder->second.path);
                }
            } else if (S_ISREG(info.st_mode)) {
                // Opening by the /proc name works even if `fd` is write-only or the file has been
                // renamed, and leaves the offset of `fd` alone.
                flushedData_[id] = contentOf("/proc/self/fd/" + std::to_string(fd));
            }
        }
    }
    step("fsync");
    return error;
}

int FakeFileSystem::read(int fd, void* data, size_t length, size_t& got) {
    // Set up front, so a planned failure reports zero bytes and not a stale count.
    got = 0;
    // forward() holds no lock while the real call runs, so a slow call does not hold up other
    // threads.
    return forward("read", [&] { return real_.read(fd, data, length, got); });
}
int FakeFileSystem::write(int fd, const void* data, size_t length, size_t& done) {
    done = 0;
    return forward("write", [&] { return real_.write(fd, data, length, done); });
}
int FakeFileSystem::ftruncate(int fd, off_t length) {
    return forward("ftruncate", [&] { return real_.ftruncate(fd, length); });
}
int FakeFileSystem::seek(int fd, off_t offset) {
    return forward("seek", [&] { return real_.seek(fd, offset); });
}
int FakeFileSystem::fstat(int fd, struct stat& info) {
    return forward("fstat", [&] { return real_.fstat(fd, info); });
}
int FakeFileSystem::lstat(const std::string& path, struct stat& info) {
    return forward("lstat", [&] { return real_.lstat(path, info); });
}
int FakeFileSystem::stat(const std::string& path, struct stat& info) {
    return forward("stat", [&] { return real_.stat(path, info); });
}
int FakeFileSystem::readLink(const std::string& path, std::string& target) {
    return forward("readLink", [&] { return real_.readLink(path, target); });
}
int FakeFileSystem::fchmod(int fd, mode_t mode) {
    return forward("fchmod", [&] { return real_.fchmod(fd, mode); });
}
int FakeFileSystem::fchown(int fd, uid_t owner, gid_t group) {
    return forward("fchown", [&] { return real_.fchown(fd, owner, group); });
}
int FakeFileSystem::rename(const std::string& from, const std::string& to) {
    // The model does not change here; the new name counts once its folder goes through fsync().
    return forward("rename", [&] { return real_.rename(from, to); });
}
int FakeFileSystem::link(const std::string& from, const std::string& to) {
    return forward("link", [&] { return real_.link(from, to); });
}
int FakeFileSystem::unlink(const std::string& path) {
    return forward("unlink", [&] { return real_.unlink(path); });
}
int FakeFileSystem::mkdir(const std::string& path, mode_t mode) {
    return forward("mkdir", [&] { return real_.mkdir(path, mode); });
}
int FakeFileSystem::list(const std::string& folder, std::vector<std::string>& names) {
    return forward("list", [&] { return real_.list(folder, names); });
}
int FakeFileSystem::tryLock(int fd, bool exclusive) {
    return forward("tryLock", [&] { return real_.tryLock(fd, exclusive); });
}
int FakeFileSystem::tryLockRecord(int fd) {
    return forward("tryLockRecord", [&] { return real_.tryLockRecord(fd); });
}
int FakeFileSystem::rmdir(const std::string& path) {
    return forward("rmdir", [&] { return real_.rmdir(path); });
}
int FakeFileSystem::access(const std::string& path, int mode) {
    return forward("access", [&] { return real_.access(path, mode); });
}
int FakeFileSystem::openAt(int folder, const std::string& name, int flags, mode_t mode, int& fd) {
    int error = 0;
    if (fails("openAt", error)) {
        fd = -1;
    } else {
        struct stat before {};
        // Follows the same steps as open(), with the name taken relative to `folder`. The flag
        // makes this lookup examine the entry itself, as lstat does there.
        const bool existed = real_.fstatAt(folder, name, before, AT_SYMLINK_NOFOLLOW) == 0;
        error = real_.openAt(folder, name, flags, mode, fd);
        struct stat info {};
        if (error == 0 && (flags & O_CREAT) && !existed && real_.fstat(fd, info) == 0) {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            flushedData_.erase(FileId{info.st_dev, info.st_ino});  // nothing of it flushed yet
        }
    }
    step("openAt");
    return error;
}
int FakeFileSystem::fstatAt(int folder, const std::string& name, struct stat& info, int flags) {
    return forward("fstatAt", [&] { return real_.fstatAt(folder, name, info, flags); });
}
int FakeFileSystem::unlinkAt(int folder, const std::string& name, int flags) {
    return forward("unlinkAt", [&] { return real_.unlinkAt(folder, name, flags); });
}
int FakeFileSystem::listAt(int folder, std::vector<std::string>& names) {
    return forward("listAt", [&] { return real_.listAt(folder, names); });
}

}  // namespace sorn::platform::fake
