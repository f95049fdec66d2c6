#pragma once
// What the profile-file functions of a backend refuse to write, asked before a write that
// must be whole: a record checks every field first, so that it never stores half of itself.
#include <string_view>

namespace sorn::platform {

// True when the backend would refuse to set `key` of `section` to `value` (on POSIX: text
// that would change the file's structure, as a line break would).
bool profileRefuses(std::string_view section, std::string_view key, std::string_view value);

}  // namespace sorn::platform
