/*
 * Reads the environment at each call and tests only for a leading slash, not whether the folder
 * exists.
 */
#include "platform/posix/xdg_folder.h"

#include <cstdlib>

namespace sorn::platform::posix {

std::string xdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + fallback;
    return {};
}

}  // namespace sorn::platform::posix
