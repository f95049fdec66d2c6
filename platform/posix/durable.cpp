#include "platform/posix/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_system.h"

namespace sorn::platform::posix {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary's name beside `target`: hidden, named after it, unique by a random part.
std::string temporaryName(const std::string& target, unsigned attempt) {
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t bits = (static_cast<uint64_t>(::getpid()) << 32) ^
                    static_cast<uint64_t>(::time(nullptr)) ^ (uint64_t{attempt} * 0x9e3779b97f4a7c15u);
    std::string random;
    for (int i = 0; i < 12; ++i, bits >>= 4) random += kHex[bits & 0xF];
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + "." + nameOf(target) + "." + random + ".sorn-tmp";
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

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        size_t done = 0;
        if (const int error = fileSystem().write(fd, data.data(), data.size(), done)) return error;
        if (done == 0) return ENOSPC;
        data.remove_prefix(done);
    }
    return 0;
}

int makeFolders(const std::string& folder, mode_t mode) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        const int error = fileSystem().mkdir(part, mode);
        if (error != 0 && error != EEXIST) return error;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (const int error = fileSystem().lstat(folder, info)) return error;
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
    int fd = -1;
    if ((error = fileSystem().open(path, O_RDONLY | O_NONBLOCK, 0, fd)) != 0) {
        return error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    Descriptor held(fd);
    struct stat info {};
    if ((error = fileSystem().fstat(fd, info)) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return ReadOutcome::Failed;
    }
    bytes.mode = info.st_mode & 07777;
    // One byte more than the size, to see the end at once; a file that grows is followed.
    size_t capacity = static_cast<size_t>(info.st_size) + 1;
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        if (bytes.size == capacity) {
            const size_t larger = capacity * 2;
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
            capacity = larger;
        }
        size_t got = 0;
        if ((error = fileSystem().read(fd, bytes.data.get() + bytes.size, capacity - bytes.size,
                                       got)) != 0) {
            return ReadOutcome::Failed;
        }
        if (got == 0) return ReadOutcome::Read;
        bytes.size += got;
    }
}

int Replacement::begin(const std::string& target, const ReplaceOptions& options,
                       std::optional<Replacement>& out) {
    out.reset();
    if (options.makeFolders) {
        if (const int error = makeFolders(folderOf(target))) return error;
    }
    Replacement made;
    made.target_ = target;
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = temporaryName(target, attempt);
        int fd = -1;
        const int error =
            fileSystem().open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                              options.newFileMode, fd);  // the umask applies to a new file
        if (error == 0) {
            made.temporary_ = name;
            made.file_ = Descriptor(fd);
            break;
        }
        if (error != EEXIST || attempt == 100) return error;
    }
    struct stat replaced {};
    const bool exists = fileSystem().lstat(target, replaced) == 0 && S_ISREG(replaced.st_mode);
    int error = 0;
    if (exists) {
        if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())
            error = fileSystem().fchown(made.fd(), replaced.st_uid, replaced.st_gid);
        if (error == 0) error = fileSystem().fchmod(made.fd(), replaced.st_mode & 07777);
    }
    if (error) return error;  // the destructor of `made` removes the temporary
    out.emplace(std::move(made));
    return 0;
}

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      committed_(std::exchange(other.committed_, true)) {}

Replacement::~Replacement() {
    file_.close();
    if (!committed_ && !temporary_.empty()) fileSystem().unlink(temporary_);
}

int Replacement::commit() {
    int error = fileSystem().fsync(file_.get());
    const int closed = file_.close();
    if (error == 0) error = closed;
    if (error == 0) error = fileSystem().rename(temporary_, target_);
    if (error) return error;
    committed_ = true;
    // The new file is in place; a failed folder flush only weakens durability.
    flushFolder(folderOf(target_));
    return 0;
}

int replaceFile(const std::string& target, std::string_view content,
                const ReplaceOptions& options) {
    std::optional<Replacement> replacement;
    if (const int error = Replacement::begin(target, options, replacement)) return error;
    if (const int error = replacement->write(content)) return error;
    return replacement->commit();
}

}  // namespace sorn::platform::posix
