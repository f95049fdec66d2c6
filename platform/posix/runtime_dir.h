#pragma once
// The per-user runtime folder of the POSIX backend: $XDG_RUNTIME_DIR/sorn, or
// /tmp/sorn-<uid> without it; made 0700, owner checked, never through a symbolic link.
#include <cstdint>
#include <string>

namespace sorn::platform::posix {

// The folder path (made when missing), or empty with `error` set when it cannot be
// made or is not safely the user's own. `sub` names a folder inside it to make too.
// The answer is remembered for the process; makeRuntimeDir checks and makes it anew.
std::string runtimeDir(const std::string& sub = {}, uint32_t* error = nullptr);
std::string makeRuntimeDir(const std::string& sub, uint32_t* error = nullptr);

}  // namespace sorn::platform::posix
