// Why the store cannot be written, from the file system: the file, or else the nearest part
// of its path that exists, and the system's words for what is in the way. A store with the
// read-only attribute is never written (the library's rule on this system).
#include <windows.h>

#include <string>

#include "core/app.h"
#include "platform/system.h"
#include "refusal.h"

namespace sornctl {
namespace {

std::string inTheWay(const std::string& at, const std::string& why) {
    return "the store cannot be written: " + at + ": " + why;
}

}  // namespace

std::string storeNotWritable() {
    const std::string& path = sorn::theApp().m_iniPath;
    if (path.empty()) {
        return "there is no store: the system gives no application-data folder whose path the "
               "ANSI code page can spell";
    }
    std::string at = path;
    DWORD attributes = 0;
    while ((attributes = ::GetFileAttributesA(at.c_str())) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return inTheWay(at, sorn::platform::system().errorText(error));
        }
        const size_t slash = at.find_last_of("\\/");
        if (slash == std::string::npos) return "the store cannot be written: " + path;
        at.resize(slash);
    }
    if (at != path && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return inTheWay(at, "it is a file, not a folder");
    }
    if (at == path && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return inTheWay(at, "the file is read-only");
    }
    return "the store cannot be written: " + path;
}

}  // namespace sornctl
