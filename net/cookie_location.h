#pragma once
// Where the cookie store of the library's own requests lives on systems where the
// library keeps it: the SORN_COOKIE_FILE setting, else cookies.txt in the store folder.
#include <string>

#include "core/settings.h"

namespace sorn::net {

std::string cookieFileLocation(const Settings& settings, const std::string& iniPath);

}  // namespace sorn::net
