#pragma once
// The durable-file rules every POSIX writer uses: descriptor ownership, write-all,
// folder making with a mode, whole-file reads and atomic replacement. Built on
// FileSystem only, so fault sweeps and the crash model cover every writer.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sorn::platform::posix {

// Owns one descriptor; closes it (through FileSystem) unless released.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the close's error (a deferred write error shows here).
    int close();

private:
    int fd_ = -1;
};

// The folder of `path`: what is before its last slash ("/" for a name at the root, "."
// without a slash).
std::string folderOf(const std::string& path);

// Writes all of `data`; 0 or errno (ENOSPC for a write that made no progress). `written`,
// when given, receives the bytes that did go out, a failure's included.
int writeAll(int fd, std::string_view data, size_t* written = nullptr);

// Makes `folder` and its missing parents with `mode`; 0 when `folder` is a folder at the end.
int makeFolders(const std::string& folder, mode_t mode = 0700);

// Flushes a folder's entries (after a rename or a create in it).
int flushFolder(const std::string& folder);

// Which file a path led to when it was read: a replacement that finds another one there
// (another writer replaced it meanwhile) knows its edit was made on an older version.
struct FileIdentity {
    bool exists = false;  // false: there was no file
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};  // the status change time

    static FileIdentity of(const struct stat& info);
    bool operator==(const FileIdentity& other) const;
};

struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::optional<mode_t> mode;  // the permission bits of the file read
    FileIdentity identity;       // the file read (none when Missing because there is none)

    std::string_view view() const { return {data.get(), size}; }
};

enum class ReadOutcome {
    Read,     // `bytes` holds the file
    Missing,  // nothing usable there: an empty file for the caller
    Failed,   // there is something, but it cannot be read (errno in `error`)
};

// Reads the regular file at `path` whole, in one buffer of its size. Never creates anything
// and never blocks on what is not a regular file (a FIFO, a device): that is Failed. A
// symbolic link is followed only where a replacement would follow it, and a file of another
// ordinary user reads as Missing (unless the process is root).
ReadOutcome readWholeFile(const std::string& path, FileBytes& bytes, int& error);

// What commit() gives when the target is no longer the file `ReplaceOptions::expected`
// names: nothing was changed, and the caller makes its edit again on the newer file.
inline constexpr int kTargetChanged = ESTALE;

class FolderLock;

struct ReplaceOptions {
    mode_t newFileMode = 0600;  // a file made anew; a trusted replaced file keeps its own mode
    bool makeFolders = false;   // make the missing folders of the target (0700)
    // The folder is one of the user's private folders (the store's, the cookies', the
    // autostart entries'): when it is the user's own and others can write it, it is set
    // back to 0700 before the write; and where others could write it, the new version
    // keeps no rights for group or others.
    bool privateFolder = false;
    // The file the new version was made from: commit() renames only while the target is
    // still that file (kTargetChanged otherwise), checked and renamed under the folder's
    // lock, so that no checked writer's rename slips between.
    std::optional<FileIdentity> expected;
    // The folder's lock, when the caller holds it already (commit() then takes it not again).
    const FolderLock* heldFolderLock = nullptr;
};

// The lock of a folder (flock on the folder itself), for the writers of a file in it that
// went ahead without the file's own lock, and for every checked rename. A holder that stays
// past the wait is remembered: later takers of the same folder in this process try once
// and do not wait again until it has been let go.
class FolderLock {
public:
    // 0 when held; ETIMEDOUT when another holder kept it; another errno when the folder
    // cannot be locked at all (a file system without locks).
    static int acquire(const std::string& folder, int waitMs, std::optional<FolderLock>& out);
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept = default;
    int fd() const { return folder_.get(); }

private:
    explicit FolderLock(Descriptor folder) : folder_(std::move(folder)) {}
    Descriptor folder_;
};

// How long a writer waits for a folder's lock before it goes ahead without it.
inline constexpr int kFolderLockWaitMs = 10000;

// A new version of a file, written to a temporary beside it and renamed over it by
// commit(): the target is the old file or the new one, never a mix, whatever fails.
// The temporary is locked by its writer while it lives and removed unless committed; the
// first begin() of a process in a folder removes the temporaries there that no live writer
// holds (those of dead writers), so a folder of many files is listed once, not per write.
// A target that exists and is neither a regular file nor a link (a folder, a FIFO, a
// device) is left as it is: begin() fails with EISDIR or EINVAL.
// A replaced file of the user's own keeps its owner, group and mode; so does any file
// root replaces (root writing a user's file leaves it the user's). A file of another
// ordinary user becomes the user's own file with `newFileMode`.
// A symbolic link at the target is followed only when it is the user's own (for root: its
// folder owner's) and its folder is not writable by group or others; otherwise the link
// itself is replaced.
class Replacement {
public:
    // Creates the temporary with the owner, group and mode it is to keep; 0 or errno.
    static int begin(const std::string& target, const ReplaceOptions& options,
                     std::optional<Replacement>& out);
    Replacement(Replacement&&) noexcept;
    Replacement& operator=(Replacement&&) = delete;
    ~Replacement();

    int fd() const { return file_.get(); }
    // The file the commit replaces (the target, or where a followed link leads).
    const std::string& targetPath() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    int write(std::string_view data) { return writeAll(file_.get(), data); }
    // Flushes the temporary, renames it over the target and flushes the folder. 0 or errno
    // (kTargetChanged: see ReplaceOptions::expected); on failure nothing changed. EPERM when
    // the temporary's name no longer leads to the file written (someone else put a file
    // there). Once renamed it counts as done: a failed folder flush then weakens durability
    // only, and is not reported.
    int commit();

private:
    Replacement() = default;
    std::string target_;
    std::string temporary_;
    Descriptor file_;
    Descriptor folder_;       // the target's folder: flushed, and locked for a checked rename
    struct stat written_ {};  // the temporary as made
    std::optional<FileIdentity> expected_;
    const FolderLock* heldFolderLock_ = nullptr;
    bool committed_ = false;
};

// What stands for the name of an unnamed call temporary in its path, as messages show it.
inline constexpr const char* kUnnamedTemporary = "(unnamed temporary file)";

// A temporary file of one call in `folder` (0600), for the call's own data, gone when
// dropped. Unnamed where the file system makes unnamed files; elsewhere named as a
// temporary of `name` beside it and made as a Replacement's temporary (locked while it
// lives), removed (while still locked) when dropped. The first one made in a folder by this
// process removes the dead writers' temporaries there, as begin() does.
class CallTemporary {
public:
    static int make(const std::string& folder, const std::string& name,
                    std::optional<CallTemporary>& out);
    CallTemporary(CallTemporary&& other) noexcept
        : folder_(std::move(other.folder_)),
          path_(std::exchange(other.path_, {})),
          shown_(std::move(other.shown_)),
          file_(std::move(other.file_)) {}
    CallTemporary& operator=(CallTemporary&&) = delete;
    ~CallTemporary();

    int fd() const { return file_.get(); }  // open for reading and writing
    // Its path, or for an unnamed one the folder with kUnnamedTemporary, as messages show it.
    const std::string& path() const { return shown_; }
    bool unnamed() const { return path_.empty(); }
    // The folder it was made in, as folderKey gives it.
    const std::string& folder() const { return folder_; }
    // `folder` as the temporaries made in it record it: without a trailing slash.
    static std::string folderKey(std::string folder);

private:
    CallTemporary() = default;
    std::string folder_;
    std::string path_;  // the name to remove; empty for an unnamed file
    std::string shown_;
    Descriptor file_;
};

// Makes the file at `target` with `content` and `mode` only when there is none, whole or
// not at all: a flushed temporary is linked in place and the folder flushed. EEXIST when
// a file (or link) is there already, which is then left as it is.
int createFile(const std::string& target, std::string_view content, mode_t mode = 0600);

// Replaces the file at `target` with `content` through a Replacement; 0 or errno.
int replaceFile(const std::string& target, std::string_view content,
                const ReplaceOptions& options = {});

}  // namespace sorn::platform::posix
