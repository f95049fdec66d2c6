// Why the store cannot be written, from the file system: the file, or else the nearest part
// of its path that exists, and the kernel's words for what is in the way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/app.h"
#include "refusal.h"

namespace sornctl {

std::string storeNotWritable() {
    const std::string& path = sorn::theApp().m_iniPath;
    if (path.empty()) return "there is no store: no folder for it was found (HOME is not set)";
    // The file, or else the nearest part of its path that exists.
    std::string at = path;
    struct stat info {};
    while (::stat(at.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return "the store cannot be written: " + at + ": " + std::strerror(errno);
        }
        const size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            at = "/";
            break;
        }
        at.resize(slash);
    }
    if (at != path && !S_ISDIR(info.st_mode)) {
        return "the store cannot be written: " + at + ": " + std::strerror(ENOTDIR);
    }
    if (::access(at.c_str(), W_OK) != 0) {
        return "the store cannot be written: " + at + ": " + std::strerror(errno);
    }
    return "the store cannot be written: " + path;
}

}  // namespace sornctl
