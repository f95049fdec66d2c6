/*
 * Builds the cookie file's path from the settings or ini path.
 */
#include "net/cookie_location.h"

#include "net/folder_of.h"

namespace sorn::net {

std::string cookieFileLocation(const Settings& settings, const std::string& iniPath) {
    if (!settings.cookieFile.empty()) return settings.cookieFile;
    // No separator is added, so a non-empty folder must already end in one.
    return folderOf(iniPath) + "cookies.txt";
}

}  // namespace sorn::net
