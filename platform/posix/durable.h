#pragma once
// The durable-file rules every POSIX writer uses: descriptor ownership, write-all,
// folder making with a mode, whole-file reads and atomic replacement. Built on
// FileSystem only, so fault sweeps and the crash model cover every writer.
#include <sys/types.h>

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

// Writes all of `data`; 0 or errno (ENOSPC for a write that made no progress). `written`,
// when given, receives the bytes that did go out, a failure's included.
int writeAll(int fd, std::string_view data, size_t* written = nullptr);

// Makes `folder` and its missing parents with `mode`; 0 when `folder` is a folder at the end.
int makeFolders(const std::string& folder, mode_t mode = 0700);

// Flushes a folder's entries (after a rename or a create in it).
int flushFolder(const std::string& folder);

struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::optional<mode_t> mode;  // the permission bits of the file read

    std::string_view view() const { return {data.get(), size}; }
};

enum class ReadOutcome {
    Read,     // `bytes` holds the file
    Missing,  // nothing usable there: an empty file for the caller
    Failed,   // there is something, but it cannot be read (errno in `error`)
};

// Reads the regular file at `path` whole, in one buffer of about its size. Never creates
// anything. A symbolic link is followed only where a replacement would follow it, and a
// file of another ordinary user reads as Missing (unless the process is root).
ReadOutcome readWholeFile(const std::string& path, FileBytes& bytes, int& error);

struct ReplaceOptions {
    mode_t newFileMode = 0600;  // a file made anew; a trusted replaced file keeps its own mode
    bool makeFolders = false;   // make the missing folders of the target (0700)
};

// A new version of a file, written to a temporary beside it and renamed over it by
// commit(): the target is the old file or the new one, never a mix, whatever fails.
// The temporary is locked by its writer while it lives and removed unless committed; a
// later begin() for the same target removes temporaries no live writer holds.
// A replaced file of the user's own keeps its owner, group and mode; so does any file
// root replaces (root writing a user's file leaves it the user's). A file of another
// ordinary user becomes the user's own file with `newFileMode`.
// A symbolic link at the target is followed only when it is the user's own (for root: its
// folder owner's) and its folder is not writable by group or others; otherwise the link
// itself is replaced.
class Replacement {
public:
    // Removes stale temporaries of the target, then creates this one with the owner, group
    // and mode it is to keep; 0 or errno.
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
    // Flushes the temporary, renames it over the target and flushes the folder. 0 or errno;
    // on failure nothing changed. Once renamed it counts as done: a failed folder flush then
    // weakens durability only, and is not reported.
    int commit();

private:
    Replacement() = default;
    std::string target_;
    std::string temporary_;
    Descriptor file_;
    bool committed_ = false;
};

// Makes the file at `target` with `content` and `mode` only when there is none, whole or
// not at all: a flushed temporary is linked in place and the folder flushed. EEXIST when
// a file (or link) is there already, which is then left as it is.
int createFile(const std::string& target, std::string_view content, mode_t mode = 0600);

// Replaces the file at `target` with `content` through a Replacement; 0 or errno.
int replaceFile(const std::string& target, std::string_view content,
                const ReplaceOptions& options = {});

}  // namespace sorn::platform::posix
