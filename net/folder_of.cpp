/*
 * Cuts a path after its last separator, found through the multibyte search rather than by
 * comparing single bytes.
 */
#include "net/folder_of.h"

#include <algorithm>

#include "platform/multibyte.h"
#include "platform/system.h"

namespace sorn::net {

std::string folderOf(std::string_view path) {
    const char native = platform::system().separator();
    const size_t nativeAt = platform::multibyte().findLast(path, native);
    const size_t slashAt = platform::multibyte().findLast(path, '/');
    size_t last = std::string_view::npos;
    if (nativeAt != std::string_view::npos) last = nativeAt;
    // npos is the largest size_t, so std::max may only see two real positions. "C:\data/a.txt"
    // gives "C:\data/".
    if (slashAt != std::string_view::npos)
        last = last == std::string_view::npos ? slashAt : std::max(last, slashAt);
    if (last != std::string_view::npos) return std::string(path.substr(0, last + 1));
    // Without a separator a drive still counts: "C:a.txt" gives "C:".
    const bool drive = native == '\\' && path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? std::string(path.substr(0, 2)) : std::string();
}

}  // namespace sorn::net
