#include "platform/posix/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/posix/file_system.h"

namespace sorn::platform::posix {
namespace {

constexpr std::string_view kTemporarySuffix = ".sorn-tmp";
constexpr size_t kRandomDigits = 12;
// Links followed in a row before a path counts as a loop, as the kernel counts them.
constexpr int kMaxLinkHops = 40;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

// A name in the target's folder that one of its temporaries would have.
bool isTemporaryOf(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kRandomDigits + kTemporarySuffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix) return false;
    if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
    for (char c : name.substr(prefix.size(), kRandomDigits)) {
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

// A replaced file whose owner, group and mode the new version keeps.
bool keepsItsOwner(uid_t owner) {
    const uid_t self = ::geteuid();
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
};

// Follows the links at `path` that the link rule allows.
int resolve(const std::string& path, Resolved& out) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        const int error = fileSystem().lstat(current, info);
        if (error == ENOENT || (error == 0 && !S_ISLNK(info.st_mode))) {
            out = {current, false};
            return 0;
        }
        if (error) return error;
        const std::string folder = folderOf(current);
        struct stat folderInfo {};
        if (const int failed = fileSystem().stat(folder, folderInfo)) return failed;
        if (!followable(info, folderInfo)) {
            out = {current, true};
            return 0;
        }
        std::string next;
        if (const int failed = fileSystem().readLink(current, next)) return failed;
        current = !next.empty() && next[0] == '/' ? next : folder + "/" + next;
    }
    return ELOOP;
}

// Removes the temporaries of `target` that no live writer holds: each is taken only
// when its lock is free and the name still leads to the file that was locked.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = "." + nameOf(target) + ".";
    std::vector<std::string> names;
    if (fileSystem().list(folder, names) != 0) return;
    for (const std::string& name : names) {
        if (!isTemporaryOf(name, prefix)) continue;
        const std::string path = folder + "/" + name;
        int fd = -1;
        if (fileSystem().open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd) != 0) continue;
        const Descriptor held(fd);
        struct stat opened {};
        struct stat named {};
        if (fileSystem().tryLock(fd, true) != 0 || fileSystem().fstat(fd, opened) != 0 ||
            fileSystem().lstat(path, named) != 0) {
            continue;
        }
        if (S_ISREG(opened.st_mode) && sameFile(opened, named)) fileSystem().unlink(path);
    }
}

// Creates a temporary beside `target`, locked by this writer; 0 or errno, and on failure
// nothing is left.
int openTemporary(const std::string& target, mode_t mode, bool makeMissingFolders,
                  std::string& path, Descriptor& file) {
    bool foldersMade = false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target);
        int fd = -1;
        // The umask applies to a file made anew.
        const int error =
            fileSystem().open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, fd);
        if (error == ENOENT && makeMissingFolders && !foldersMade) {
            foldersMade = true;
            if (const int failed = makeFolders(folderOf(target))) return failed;
            continue;
        }
        if (error == EEXIST) continue;
        if (error) return error;
        Descriptor made(fd);
        // A cleaner may have taken the name between the create and the lock: then the
        // lock is busy or the name leads elsewhere, and another name is tried. Where the
        // file system has no locks, the temporary goes unlocked (cleaners cannot lock it
        // either).
        if (fileSystem().tryLock(fd, true) == EWOULDBLOCK) continue;
        struct stat opened {};
        struct stat named {};
        if (const int failed = fileSystem().fstat(fd, opened)) {
            fileSystem().unlink(name);
            return failed;
        }
        const int gone = fileSystem().lstat(name, named);
        if (gone == ENOENT || (gone == 0 && !sameFile(opened, named))) continue;
        if (gone) {
            fileSystem().unlink(name);
            return gone;
        }
        path = name;
        file = std::move(made);
        return 0;
    }
    return EEXIST;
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
    Resolved resolved;
    if ((error = resolve(path, resolved)) != 0) {
        return error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    if (resolved.untrustedLink) return ReadOutcome::Missing;
    int fd = -1;
    // No link at the end now: one put there since the check is refused, not followed.
    if ((error = fileSystem().open(resolved.path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, fd)) !=
        0) {
        return error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    Descriptor held(fd);
    struct stat info {};
    if ((error = fileSystem().fstat(fd, info)) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return ReadOutcome::Failed;
    }
    if (!readableOwner(info.st_uid)) return ReadOutcome::Missing;
    bytes.mode = info.st_mode & 07777;
    // One byte more than the size, to see the end at once; a file that grows is followed.
    size_t capacity = static_cast<size_t>(info.st_size) + 1;
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        if (bytes.size == capacity) {
            const size_t larger = capacity + capacity / 2;
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
            capacity = larger;
        }
        size_t got = 0;
        if ((error = fileSystem().read(fd, bytes.data.get() + bytes.size, capacity - bytes.size,
                                       got)) != 0) {
            bytes = FileBytes{};
            return ReadOutcome::Failed;
        }
        if (got == 0) return ReadOutcome::Read;
        bytes.size += got;
    }
}

int Replacement::begin(const std::string& target, const ReplaceOptions& options,
                       std::optional<Replacement>& out) {
    out.reset();
    Resolved resolved;
    if (const int error = resolve(target, resolved)) return error;
    removeStaleTemporaries(resolved.path);

    Replacement made;
    made.target_ = resolved.path;
    if (const int error = openTemporary(made.target_, options.newFileMode, options.makeFolders,
                                        made.temporary_, made.file_)) {
        return error;
    }

    struct stat replaced {};
    if (fileSystem().lstat(made.target_, replaced) == 0 && S_ISREG(replaced.st_mode) &&
        keepsItsOwner(replaced.st_uid)) {
        int error = 0;
        if (::geteuid() == 0) {
            if (replaced.st_uid != 0 || replaced.st_gid != ::getegid()) {
                error = fileSystem().fchown(made.fd(), replaced.st_uid, replaced.st_gid);
            }
        } else if (replaced.st_gid != ::getegid()) {
            // The user's own file in another of the user's groups; kept where allowed.
            fileSystem().fchown(made.fd(), static_cast<uid_t>(-1), replaced.st_gid);
        }
        if (error == 0) error = fileSystem().fchmod(made.fd(), replaced.st_mode & 07777);
        if (error) return error;  // the destructor of `made` removes the temporary
    } else {
        giveToFolderOwner(made.fd(), folderOf(made.target_));
    }
    out.emplace(std::move(made));
    return 0;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      committed_(std::exchange(other.committed_, true)) {}

Replacement::~Replacement() {
    // Removed while still locked, so that no cleaner sees it free before it is gone.
    if (!committed_ && !temporary_.empty()) fileSystem().unlink(temporary_);
    file_.close();
}

int Replacement::commit() {
    // The descriptor (and its lock) stays open across the rename: a cleaner never takes a
    // temporary that is about to become the target.
    if (const int error = fileSystem().fsync(file_.get())) return error;
    if (const int error = fileSystem().rename(temporary_, target_)) return error;
    committed_ = true;
    // The data is flushed and in place; a close or folder-flush failure now only weakens
    // durability, and the file is not the old one any more.
    file_.close();
    flushFolder(folderOf(target_));
    return 0;
}

int createFile(const std::string& target, std::string_view content, mode_t mode) {
    removeStaleTemporaries(target);
    std::string temporary;
    Descriptor file;
    if (const int error = openTemporary(target, mode, false, temporary, file)) return error;
    int error = writeAll(file.get(), content);
    if (error == 0) error = fileSystem().fsync(file.get());
    if (error == 0) error = fileSystem().link(temporary, target);
    const bool removed = fileSystem().unlink(temporary) == 0;  // while still locked
    file.close();
    // A temporary that could not be removed is now a dead writer's: the usual sweep takes it.
    if (!removed) removeStaleTemporaries(target);
    if (error == 0) flushFolder(folderOf(target));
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
