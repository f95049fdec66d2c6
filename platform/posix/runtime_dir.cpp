#include "platform/posix/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace sorn::platform::posix {
namespace {

// Makes `path` a 0700 folder owned by us, refusing links and foreign owners.
bool ensurePrivateFolder(const std::string& path, uint32_t* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = static_cast<uint32_t>(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (error) *error = static_cast<uint32_t>(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        if (error) *error = EPERM;
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        if (error) *error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string runtimeDir(const std::string& sub, uint32_t* error) {
    // Checked once per process and sub-folder: every lock and debug message needs it.
    static std::mutex lock;
    static std::map<std::string, std::string> known;
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = known.find(sub);
        if (found != known.end()) return found->second;
    }
    std::string folder = makeRuntimeDir(sub, error);
    if (!folder.empty()) {
        std::lock_guard<std::mutex> hold(lock);
        known.emplace(sub, folder);
    }
    return folder;
}

std::string makeRuntimeDir(const std::string& sub, uint32_t* error) {
    std::string base;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        base = std::string(xdg) + "/sorn";
    } else {
        base = "/tmp/sorn-" + std::to_string(::geteuid());
    }
    if (!ensurePrivateFolder(base, error)) return {};
    if (sub.empty()) return base;
    std::string inner = base + "/" + sub;
    if (!ensurePrivateFolder(inner, error)) return {};
    return inner;
}

}  // namespace sorn::platform::posix
