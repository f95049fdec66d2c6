#include "platform/posix/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sorn::platform::posix::ini {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The file a write must replace: the target of a symbolic link, else `path` itself.
std::string replacedPath(const char* path) {
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path, resolved)) return resolved;
    }
    return path;
}

// Makes `folder` and its missing parents, private to the user (a first write on a new
// machine finds no store folder).
bool makeFolders(const std::string& folder) {
    for (size_t end = folder.find('/', 1); end != std::string::npos;
         end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

ReadOutcome readWholeFile(const char* path, FileBytes& bytes, int& error) {
    bytes = FileBytes{};
    Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT || error == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return ReadOutcome::Failed;
    }
    bytes.mode = st.st_mode & 07777;
    // One byte more than the size, to see the end at once; a file that grows is followed.
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        if (bytes.size == capacity) {
            size_t larger = capacity * 2;
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(grown.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(grown);
            capacity = larger;
        }
        ssize_t n = ::read(fd.get(), bytes.data.get() + bytes.size, capacity - bytes.size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return ReadOutcome::Failed;
        }
        if (n == 0) return ReadOutcome::Read;
        bytes.size += static_cast<size_t>(n);
    }
}

bool replaceFile(const char* path, std::string_view content, std::optional<mode_t> mode,
                 int& error) {
    const std::string target = replacedPath(path);
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";

    int made = ::mkostemp(temp.data(), O_CLOEXEC);
    if (made < 0 && errno == ENOENT && !folder.empty() && makeFolders(folder)) {
        temp = folder + "." + name + ".XXXXXX";
        made = ::mkostemp(temp.data(), O_CLOEXEC);
    }
    Descriptor fd(made);
    if (fd.get() < 0) {
        error = errno;
        return false;
    }
    bool ok = ::fchmod(fd.get(), mode.value_or(0600)) == 0 && writeAll(fd.get(), content) &&
              ::fsync(fd.get()) == 0;
    if (ok) ok = ::close(fd.release()) == 0;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        error = errno;
        ::unlink(temp.c_str());
    }
    return ok;
}

}  // namespace sorn::platform::posix::ini
