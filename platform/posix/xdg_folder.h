#pragma once
// The user's base folders by the XDG rules (data, config, state).
#include <string>

namespace sorn::platform::posix {

// An absolute folder from `variable`, else $HOME joined with `fallback`; empty if neither
// (a relative value counts as unset).
std::string xdgFolder(const char* variable, const char* fallback);

}  // namespace sorn::platform::posix
