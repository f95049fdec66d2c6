#include "refusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/app.h"
#include "platform/profile_rules.h"

namespace sornctl {
namespace {

using sorn::platform::changesStructure;

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The store's own rule decides; the words say which part of it applies.
std::string refusedText(const std::string& section, const std::string& entry,
                        const std::string& value) {
    if (changesStructure(section, "k", "")) return "the sub-key holds a line break";
    if (changesStructure("s", entry, "")) {
        if (holdsLineBreak(entry)) return "the entry name holds a line break";
        if (entry.find('=') != std::string::npos) return "the entry name holds \"=\"";
        return "the entry name starts with \"[\" or \";\"";
    }
    if (changesStructure("s", "k", value)) return "the value holds a line break";
    return {};
}

}  // namespace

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

std::string whyNotStored(const std::string& section, const std::string& entry,
                         const std::string& value) {
    const std::string refused = refusedText(section, entry, value);
    if (!refused.empty())
        return refused + ", which the store refuses: it would change the file's structure";
    return storeNotWritable();
}

}  // namespace sornctl

namespace sornctl {

std::string whyNotStored(const std::string& value) {
    return whyNotStored("s", "k", value);
}

}  // namespace sornctl
