#include "core/file_routines.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/multibyte.h"
#include "platform/system.h"

namespace sorn {
namespace {

// Position of the last folder separator ('/' counts on every system), or npos.
size_t lastSeparator(const std::string& path) {
    const size_t native = platform::multibyte().findLast(path, platform::system().separator());
    const size_t slash = platform::multibyte().findLast(path, '/');
    if (native == std::string::npos) return slash;
    if (slash == std::string::npos) return native;
    return std::max(native, slash);
}

// Drops one trailing separator; a trail byte of a double-byte character that equals the
// separator's byte is part of the name, not a separator.
void dropTrailingSeparator(std::string& path) {
    if (!path.empty() && lastSeparator(path) == path.size() - 1) path.pop_back();
}

}  // namespace

void formatErrorText(char* buffer, platform::SysError code) {
    std::memset(buffer, 0, kErrorTextSize);
    const std::string text = platform::system().errorText(code);
    std::memcpy(buffer, text.data(), std::min(text.size(), kErrorTextSize - 1));
}

bool fileExists(const std::string& path) {
    std::string pattern = path;
    dropTrailingSeparator(pattern);
    if (pattern.empty()) return false;
    return platform::files().anyMatches(pattern);
}

int64_t fileSize(const std::string& path) {
    int64_t bytes = 0;
    return platform::files().statSize(path, bytes) ? bytes : 0;
}

bool createDirectory(const std::string& path) {
    if (fileExists(path)) return true;
    const platform::SysError error = platform::files().makeDirectory(path);
    if (error == platform::kOk) return true;
    // Another caller may have made it at the same moment: that is success too.
    if (fileExists(path)) return true;
    char text[kErrorTextSize];
    formatErrorText(text, error);
    platform::system().debugOutput(text);
    return false;
}

bool createDirectoryTree(const std::string& path) {
    std::string folder = path;
    dropTrailingSeparator(folder);
    if (folder.empty()) return false;
    if (fileExists(folder)) return true;
    const size_t last = lastSeparator(folder);
    if (last != std::string::npos && last != 0) createDirectoryTree(folder.substr(0, last));
    return createDirectory(folder);
}

std::string fileMutexName(const std::string& path) {
    const size_t last = lastSeparator(path);
    if (last != std::string::npos) return path.substr(last + 1);
    // A drive without a folder ("C:name") on systems with drive letters.
    if (platform::system().separator() == '\\' && path.size() >= 2 && path[1] == ':') {
        return path.substr(2);
    }
    return path;
}

}  // namespace sorn
