#pragma once
// Private scratch folders and files of the benchmarks, and the floor of a store read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace sorn::bench {

// A folder in the temporary folder (or `parent`), removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name, const std::string& parent = {}) {
        namespace fs = std::filesystem;
        const fs::path base = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
        path_ = (base / ("sorn-bench-" + name + "-" + std::to_string(::getpid()))).string();
        fs::remove_all(path_);
        fs::create_directories(path_);
        ::chmod(path_.c_str(), 0700);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // `count` other names of empty files beside whatever the folder holds: hard links of
    // one file, so that the folder's entries grow and the file system's inodes do not. On a
    // file system without a journal, a file made shortly after many were removed searches
    // past every inode removed in the last minutes; thousands of removed files would make
    // the next writes near them (in this run's other rows and in the next run) slower by
    // whatever was removed nearby, not by anything the measured work does.
    void crowd(int count) const {
        std::string first;
        for (int i = 0; i < count; ++i) {
            const std::string name = file("other-" + std::to_string(i));
            if (!first.empty() && ::link(first.c_str(), name.c_str()) == 0) continue;
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            ::close(fd);
            first = name;  // a file system without links (or past its link limit) starts anew
        }
    }

private:
    std::string path_;
};

// Writes all of `content` to `fd`, as far as the writes go.
inline void writeAll(int fd, std::string_view content) {
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

inline void writeWhole(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, content);
    ::close(fd);
}

inline std::string readWhole(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat info {};
    ::fstat(fd, &info);
    text.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    for (ssize_t n;
         got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    text.resize(got);
    ::close(fd);
    return text;
}

// The floor of a store read, its bytes: the file opened, sized and read whole.
struct FloorRead {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    explicit FloorRead(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        ::fstat(fd, &info);
        const size_t room = static_cast<size_t>(info.st_size) + 1;
        data = std::make_unique_for_overwrite<char[]>(room);
        for (ssize_t n; (n = ::read(fd, data.get() + size, room - size)) > 0;)
            size += static_cast<size_t>(n);
        ::close(fd);
    }
    // The next `what` from `from` on, or null.
    const char* find(const char* from, std::string_view what) const {
        return static_cast<const char*>(::memmem(
            from, static_cast<size_t>(data.get() + size - from), what.data(), what.size()));
    }
    // The value after the section header and then the key's line, up to its line end.
    std::string_view value(std::string_view section, std::string_view key) const {
        const char* at = data.get();
        if (!at || !(at = find(at, section)) || !(at = find(at, key))) return {};
        at += key.size();
        const char* end = data.get() + size;
        const char* stop =
            static_cast<const char*>(std::memchr(at, '\r', static_cast<size_t>(end - at)));
        return std::string_view(at, static_cast<size_t>((stop ? stop : end) - at));
    }
};

// The floor of a store read: open, read whole, scan once for the section header and then
// for the key's line; the value's length (or the hits of `key` when `section` is empty).
inline size_t readAndScan(const std::string& path, std::string_view section, std::string_view key) {
    const FloorRead read(path);
    if (!section.empty()) return read.value(section, key).size();
    size_t hits = 0;
    if (!read.data) return hits;
    for (const char* at = read.data.get(); (at = read.find(at, key)) != nullptr; at += key.size())
        ++hits;
    return hits;
}

// The floor of a store write: a temporary beside `path`, written, flushed and renamed over
// it, then the folder flushed (so that the rename itself survives a power cut).
inline void bareReplace(const std::string& path, std::string_view content) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    writeAll(fd, content);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    const int folder = ::open(std::filesystem::path(path).parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
}

}  // namespace sorn::bench
