#include "platform/posix/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/posix/file_system.h"
#include "platform/posix/lock_wait.h"
#include "platform/posix/private_entry.h"

namespace sorn::platform::posix {
namespace {

constexpr std::string_view kTemporarySuffix = ".sorn-tmp";
constexpr size_t kRandomDigits = 12;
// Links followed in a row before a path counts as a loop, as the kernel counts them.
constexpr int kMaxLinkHops = 40;

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of every temporary's name of `target` (the folder included).
std::string temporaryPrefix(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + "." + nameOf(target) + ".";
}

// A temporary's name beside `target`: hidden, named after it, unique by a random part.
std::string temporaryName(const std::string& target) {
    static constexpr char kHex[] = "0123456789abcdef";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The process id is mixed in at every name: a forked child continues its parent's sequence.
    uint64_t bits =
        generator() ^ (static_cast<uint64_t>(::getpid()) << 20) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string random;
    for (size_t i = 0; i < kRandomDigits; ++i, bits >>= 4) random += kHex[bits & 0xF];
    return temporaryPrefix(target) + random + std::string(kTemporarySuffix);
}

// A name that a temporary of some file in the folder would have: ".<name>.<random><suffix>".
bool isTemporaryName(std::string_view name) {
    const size_t tail = kRandomDigits + kTemporarySuffix.size();
    if (name.size() < 2 + 1 + tail || name[0] != '.') return false;
    if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
    if (name[name.size() - tail - 1] != '.') return false;
    for (char c : name.substr(name.size() - tail, kRandomDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Content the user may take as its own: the user's, root's, or anything when root reads.
bool readableOwner(uid_t owner) {
    const uid_t self = ::geteuid();
    return owner == self || owner == 0 || self == 0;
}

// A replaced file whose owner, group and mode the new version keeps, for a writer of the
// effective uid `self`.
bool keepsItsOwner(uid_t owner, uid_t self) {
    return owner == self || self == 0;
}

// The rule of protected symbolic links: the user's own link (root: its folder owner's),
// in a folder that no one else can change.
bool followable(const struct stat& link, const struct stat& folder) {
    const uid_t self = ::geteuid();
    const bool own = link.st_uid == self || (self == 0 && link.st_uid == folder.st_uid);
    return own && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct Resolved {
    std::string path;            // the file to read or replace
    bool untrustedLink = false;  // `path` is a link that must not be followed
    bool exists = false;         // something is at `path`: `entry` is its lstat
    struct stat entry {};
};

// Follows the links at `path` that the link rule allows.
int resolve(const std::string& path, Resolved& out) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        const int error = fileSystem().lstat(current, info);
        if (error == ENOENT || (error == 0 && !S_ISLNK(info.st_mode))) {
            out = {current, false, error == 0, info};
            return 0;
        }
        if (error) return error;
        const std::string folder = folderOf(current);
        struct stat folderInfo {};
        if (const int failed = fileSystem().stat(folder, folderInfo)) return failed;
        if (!followable(info, folderInfo)) {
            out = {current, true, true, info};
            return 0;
        }
        std::string next;
        if (const int failed = fileSystem().readLink(current, next)) return failed;
        current = !next.empty() && next[0] == '/' ? next : folder + "/" + next;
    }
    return ELOOP;
}

// Removes the temporaries in the open folder `folder` that no live writer holds: each is
// taken only when its lock is free and the name still leads to the file that was locked.
void removeStaleTemporaries(int folder) {
    FileSystem& fs = fileSystem();
    std::vector<std::string> names;
    if (fs.listAt(folder, names) != 0) return;
    for (const std::string& name : names) {
        if (!isTemporaryName(name)) continue;
        int fd = -1;
        if (fs.openAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd) != 0) continue;
        const Descriptor held(fd);
        struct stat opened {};
        struct stat named {};
        if (fs.tryLock(fd, true) != 0 || fs.fstat(fd, opened) != 0 ||
            fs.fstatAt(folder, name, named, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(opened.st_mode) && sameFile(opened, named)) fs.unlinkAt(folder, name, 0);
    }
}

// The folders this process has swept, by path and identity.
struct SweptFolders {
    std::mutex lock;
    std::set<std::string> keys;  // path, '\n', device:inode
};

SweptFolders& sweptFolders() {
    static SweptFolders swept;
    return swept;
}

// True the first time a folder of this path and identity (`info`) is seen by this process.
bool firstSweepOf(const std::string& path, const struct stat& info) {
    const std::string key =
        path + '\n' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
    SweptFolders& swept = sweptFolders();
    const std::lock_guard<std::mutex> hold(swept.lock);
    return swept.keys.insert(key).second;
}

// Removes the dead writers' temporaries of the open folder `folder` (at `path`) at the first
// write of this process there: a writer that dies later leaves its temporary for the next
// process, and a folder of many files is not listed at every write.
void sweepFolderOnce(int folder, const std::string& path, const struct stat& info) {
    if (firstSweepOf(path, info)) removeStaleTemporaries(folder);
}

void sweepFolderOnce(int folder, const std::string& path) {
    struct stat info {};
    if (fileSystem().fstat(folder, info) == 0) sweepFolderOnce(folder, path, info);
}

// A temporary of this process that could not be removed is a dead writer's now: the next
// write in its folder sweeps again.
void sweepAgain(const std::string& path) {
    SweptFolders& swept = sweptFolders();
    const std::lock_guard<std::mutex> hold(swept.lock);
    const std::string prefix = path + '\n';
    for (auto at = swept.keys.lower_bound(prefix);
         at != swept.keys.end() && at->compare(0, prefix.size(), prefix) == 0;) {
        at = swept.keys.erase(at);
    }
}

// Creates a temporary beside `target`, locked by this writer; 0 or errno, and on failure
// nothing is left. `made` receives its status. `checkName`: the name is looked up again
// after the lock; without it, a file that a cleaner took meanwhile shows by having no name.
int openTemporary(const std::string& target, mode_t mode, std::string& path, Descriptor& file,
                  struct stat& made, bool checkName = true) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target);
        int fd = -1;
        // The umask applies to a file made anew. Open for reading too: a call's temporary
        // is read back through it.
        const int error = fileSystem().open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode, fd);
        if (error == EEXIST) continue;
        if (error) return error;
        Descriptor opened(fd);
        // A cleaner may have taken the name between the create and the lock: then the
        // lock is busy or the name leads elsewhere, and another name is tried. Where the
        // file system has no locks, the temporary goes unlocked (cleaners cannot lock it
        // either).
        if (fileSystem().tryLock(fd, true) == EWOULDBLOCK) continue;
        struct stat named {};
        if (const int failed = fileSystem().fstat(fd, made)) {
            fileSystem().unlink(name);
            return failed;
        }
        if (!checkName) {
            // A cleaner removes only what it locked, so a file still linked is still named.
            if (made.st_nlink == 0) continue;
            path = name;
            file = std::move(opened);
            return 0;
        }
        const int gone = fileSystem().lstat(name, named);
        if (gone == ENOENT || (gone == 0 && !sameFile(made, named))) continue;
        if (gone) {
            fileSystem().unlink(name);
            return gone;
        }
        path = name;
        file = std::move(opened);
        return 0;
    }
    return EEXIST;
}

// Opens the folder `folder` to flush and lock it, made first when missing and asked to.
int openFolder(const std::string& folder, bool makeMissing, Descriptor& out) {
    for (int attempt = 0;; ++attempt) {
        int fd = -1;
        const int error = fileSystem().open(folder, O_RDONLY | O_DIRECTORY, 0, fd);
        if (error == 0) {
            out = Descriptor(fd);
            return 0;
        }
        if (error != ENOENT || !makeMissing || attempt > 0) return error;
        if (const int failed = makeFolders(folder)) return failed;
    }
}

// Takes the flock of the open folder `fd`, waiting at most `waitMs` (polling); 0, ETIMEDOUT,
// or the errno of a folder that cannot be locked.
int lockFolder(int fd, const std::string& folder, int waitMs) {
    return waitForHeldLock(fd, LockKind::Flock, "folder " + folder, waitMs);
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) fileSystem().close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) fileSystem().close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int Descriptor::close() {
    return fd_ >= 0 ? fileSystem().close(std::exchange(fd_, -1)) : 0;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileIdentity FileIdentity::of(const struct stat& info) {
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_ctim};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return !exists ||
           (device == other.device && inode == other.inode && size == other.size &&
            changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec);
}

int FolderLock::acquire(const std::string& folder, int waitMs, std::optional<FolderLock>& out) {
    out.reset();
    Descriptor opened;
    if (const int error = openFolder(folder, false, opened)) return error;
    if (const int error = lockFolder(opened.get(), folder, waitMs)) return error;
    out.emplace(FolderLock(std::move(opened)));
    return 0;
}

int writeAll(int fd, std::string_view data, size_t* written) {
    const size_t total = data.size();
    int error = 0;
    while (!data.empty()) {
        size_t done = 0;
        if ((error = fileSystem().write(fd, data.data(), data.size(), done)) != 0) break;
        if (done == 0) {
            error = ENOSPC;
            break;
        }
        data.remove_prefix(done);
    }
    if (written) *written = total - data.size();
    return error;
}

// As root, what the library makes inside a user's folder becomes that user's: an installer
// run with the user's HOME must not leave a store (or its folder) the user cannot open.
void giveToFolderOwner(int fd, const std::string& folder) {
    if (::geteuid() != 0) return;
    struct stat info {};
    if (fileSystem().stat(folder, info) != 0 || info.st_uid == 0) return;
    fileSystem().fchown(fd, info.st_uid, info.st_gid);
}

// A folder made on the way stays one its owner can write in and pass through whatever the
// umask took away, as `mkdir -p` makes the folders above the last: else nothing below it can
// be made.
void keepEnterable(const std::string& made) {
    struct stat info {};
    if (fileSystem().lstat(made, info) != 0 || (info.st_mode & 0300) == 0300) return;
    int fd = -1;
    if (fileSystem().open(made, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd) != 0) return;
    const Descriptor held(fd);
    fileSystem().fchmod(fd, (info.st_mode & 07777) | 0300);
}

int makeFolders(const std::string& folder, mode_t mode) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        const int error = fileSystem().mkdir(part, mode);
        if (error != 0 && error != EEXIST) return error;
        if (error == 0) keepEnterable(part);
        if (error == 0 && ::geteuid() == 0) {
            int fd = -1;
            if (fileSystem().open(part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd) == 0) {
                const Descriptor made(fd);
                giveToFolderOwner(fd, folderOf(part));
            }
        }
        // The new name is flushed in its parent, so that a power cut after a file written
        // inside it (and flushed) cannot take the folder and the file away again.
        if (error == 0) {
            if (const int flushed = flushFolder(folderOf(part))) return flushed;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (const int error = fileSystem().stat(folder, info)) return error;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int flushFolder(const std::string& folder) {
    int fd = -1;
    if (const int error = fileSystem().open(folder, O_RDONLY | O_DIRECTORY, 0, fd)) return error;
    Descriptor held(fd);
    const int error = fileSystem().fsync(fd);
    const int closed = held.close();
    return error ? error : closed;
}

ReadOutcome readWholeFile(const std::string& path, FileBytes& bytes, int& error) {
    bytes = FileBytes{};
    // The file itself first; the link rule is walked only when a link is at the end. Never
    // through a link put there meanwhile, and never blocking on a FIFO or a terminal.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
    int fd = -1;
    error = fileSystem().open(path, kFlags, 0, fd);
    if (error == ELOOP) {
        Resolved resolved;
        if ((error = resolve(path, resolved)) != 0) {
            return error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
        }
        if (resolved.untrustedLink) {
            // Read as nothing, but a replacement replaces the link: it is what was there.
            struct stat link {};
            if (fileSystem().lstat(resolved.path, link) == 0) {
                bytes.identity = FileIdentity::of(link);
            }
            return ReadOutcome::Missing;
        }
        error = fileSystem().open(resolved.path, kFlags, 0, fd);
    }
    if (error) {
        return error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    Descriptor held(fd);
    struct stat info {};
    if ((error = fileSystem().fstat(fd, info)) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return ReadOutcome::Failed;
    }
    bytes.identity = FileIdentity::of(info);
    if (!readableOwner(info.st_uid)) return ReadOutcome::Missing;
    bytes.mode = info.st_mode & 07777;
    // The size is known: a read that fills it ends there. Only a file that is shorter than
    // its size said (cut meanwhile) is read to its end.
    const size_t expected = static_cast<size_t>(info.st_size);
    bytes.data = std::make_unique_for_overwrite<char[]>(expected + 1);
    while (bytes.size < expected) {
        size_t got = 0;
        if ((error = fileSystem().read(fd, bytes.data.get() + bytes.size, expected - bytes.size,
                                       got)) != 0) {
            bytes = FileBytes{};
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        bytes.size += got;
    }
    return ReadOutcome::Read;
}

int Replacement::begin(const std::string& target, const ReplaceOptions& options,
                       std::optional<Replacement>& out) {
    out.reset();
    Resolved resolved;
    if (const int error = resolve(target, resolved)) return error;

    Replacement made;
    made.target_ = resolved.path;
    made.expected_ = options.expected;
    made.heldFolderLock_ = options.heldFolderLock;
    const std::string folder = folderOf(made.target_);
    if (const int error = openFolder(folder, options.makeFolders, made.folder_)) return error;
    struct stat folderInfo {};
    if (const int error = fileSystem().fstat(made.folder_.get(), folderInfo)) return error;
    // A private folder of the user's own that others can write is set back first.
    const bool othersWrite = (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && options.privateFolder && isOwnEntry(folderInfo, EntryKind::Folder)) {
        if (const int error = keepPrivate(made.folder_.get(), folderInfo, EntryKind::Folder)) {
            return error;
        }
    }
    sweepFolderOnce(made.folder_.get(), folder, folderInfo);

    const struct stat& replaced = resolved.entry;
    const bool exists = resolved.exists;
    if (exists && !S_ISREG(replaced.st_mode) && !S_ISLNK(replaced.st_mode)) {
        return S_ISDIR(replaced.st_mode) ? EISDIR : EINVAL;  // a folder, a FIFO, a device
    }
    if (const int error = openTemporary(made.target_, options.newFileMode, made.temporary_,
                                        made.file_, made.written_)) {
        return error;
    }

    // A private file in a folder others could write may be one they put there.
    const mode_t keptRights = othersWrite && options.privateFolder ? 07700 : 07777;
    const uid_t self = ::geteuid();
    if (exists && S_ISREG(replaced.st_mode) && keepsItsOwner(replaced.st_uid, self)) {
        int error = 0;
        if (self == 0) {
            if (replaced.st_uid != 0 || replaced.st_gid != ::getegid()) {
                error = fileSystem().fchown(made.fd(), replaced.st_uid, replaced.st_gid);
            }
        } else if (replaced.st_gid != ::getegid()) {
            // The user's own file in another of the user's groups; kept where allowed.
            fileSystem().fchown(made.fd(), static_cast<uid_t>(-1), replaced.st_gid);
        }
        const mode_t mode = replaced.st_mode & keptRights;
        if (error == 0 && mode != (made.written_.st_mode & 07777)) {
            error = fileSystem().fchmod(made.fd(), mode);
        }
        if (error) return error;  // the destructor of `made` removes the temporary
    } else {
        if ((made.written_.st_mode & 07777 & ~keptRights) != 0) {
            if (const int error =
                    fileSystem().fchmod(made.fd(), made.written_.st_mode & keptRights)) {
                return error;
            }
        }
        giveToFolderOwner(made.fd(), folder);
    }
    out.emplace(std::move(made));
    return 0;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      written_(other.written_),
      expected_(std::move(other.expected_)),
      heldFolderLock_(other.heldFolderLock_),
      committed_(std::exchange(other.committed_, true)) {}

Replacement::~Replacement() {
    // Removed while still locked, so that no cleaner sees it free before it is gone.
    if (!committed_ && !temporary_.empty() && fileSystem().unlink(temporary_) != 0)
        sweepAgain(folderOf(target_));
    file_.close();
}

int Replacement::commit() {
    // The descriptor (and its lock) stays open across the rename: a cleaner never takes a
    // temporary that is about to become the target.
    if (const int error = fileSystem().fsync(file_.get())) return error;
    if (expected_ && !heldFolderLock_) {
        // Without the lock (busy past the wait, or none on this file system) the check
        // still stands; only a rename of an unchecked writer could slip between.
        lockFolder(folder_.get(), folderOf(target_), kFolderLockWaitMs);
    }
    struct stat named {};
    if (const int error = fileSystem().lstat(temporary_, named)) return error;
    if (!sameFile(named, written_)) {
        temporary_.clear();  // not ours to remove
        return EPERM;
    }
    if (expected_) {
        struct stat now {};
        const int error = fileSystem().lstat(target_, now);
        if (error != 0 && error != ENOENT) return error;
        const FileIdentity found = error == 0 ? FileIdentity::of(now) : FileIdentity{};
        if (!(found == *expected_)) return kTargetChanged;
    }
    if (const int error = fileSystem().rename(temporary_, target_)) return error;
    committed_ = true;
    // The data is flushed and in place; a close or folder-flush failure now only weakens
    // durability, and the file is not the old one any more.
    file_.close();
    fileSystem().fsync(folder_.get());
    folder_.close();  // lets the folder's lock go
    return 0;
}

std::string CallTemporary::folderKey(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

int CallTemporary::make(const std::string& folder, const std::string& name,
                        std::optional<CallTemporary>& out) {
    out.reset();
    const std::string path = folderKey(folder);
    struct stat info {};
    if (const int error = fileSystem().stat(path, info)) return error;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (firstSweepOf(path, info)) {
        Descriptor opened;
        if (openFolder(path, false, opened) == 0) removeStaleTemporaries(opened.get());
    }
    CallTemporary made;
    made.folder_ = path;
    const std::string inFolder = path == "/" ? "/" : path + "/";
    // An unnamed file where the file system makes one: nothing to name, lock or remove, and
    // nothing of it outlives the call, whatever ends the process.
    int fd = -1;
    const int unnamed = fileSystem().open(path, O_RDWR | O_TMPFILE, 0600, fd);
    if (unnamed == 0) {
        made.file_ = Descriptor(fd);
        made.shown_ = inFolder + kUnnamedTemporary;
    } else if (unnamed != EOPNOTSUPP && unnamed != EISDIR && unnamed != EINVAL) {
        return unnamed;
    } else {
        struct stat written {};
        if (const int error =
                openTemporary(inFolder + name, 0600, made.path_, made.file_, written, false)) {
            return error;
        }
        made.shown_ = made.path_;
    }
    // As root, in a user's folder it is the user's, as any file made there.
    if (::geteuid() == 0 && info.st_uid != 0) {
        fileSystem().fchown(made.file_.get(), info.st_uid, info.st_gid);
    }
    out.emplace(std::move(made));
    return 0;
}

CallTemporary::~CallTemporary() {
    // Removed while still locked, so that no cleaner sees it free before it is gone.
    if (!path_.empty() && fileSystem().unlink(path_) != 0) sweepAgain(folder_);
    file_.close();
}

int createFile(const std::string& target, std::string_view content, mode_t mode) {
    Descriptor folder;
    if (const int error = openFolder(folderOf(target), false, folder)) return error;
    sweepFolderOnce(folder.get(), folderOf(target));
    std::string temporary;
    Descriptor file;
    struct stat made {};
    if (const int error = openTemporary(target, mode, temporary, file, made)) return error;
    int error = writeAll(file.get(), content);
    if (error == 0) error = fileSystem().fsync(file.get());
    if (error == 0) error = fileSystem().link(temporary, target);
    const bool removed = fileSystem().unlink(temporary) == 0;  // while still locked
    file.close();
    // A temporary that could not be removed is now a dead writer's: the sweep takes it.
    if (!removed) removeStaleTemporaries(folder.get());
    if (error == 0) fileSystem().fsync(folder.get());
    return error;
}

int replaceFile(const std::string& target, std::string_view content,
                const ReplaceOptions& options) {
    std::optional<Replacement> replacement;
    if (const int error = Replacement::begin(target, options, replacement)) return error;
    if (const int error = replacement->write(content)) return error;
    return replacement->commit();
}

}  // namespace sorn::platform::posix
