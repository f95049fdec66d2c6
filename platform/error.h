#pragma once
// What a platform call reports: 0 for success, otherwise the system's error code
// (errno on POSIX, GetLastError on Windows; 2 is a missing file on both).
#include <cstdint>

namespace sorn::platform {

using SysError = uint32_t;
inline constexpr SysError kOk = 0;

}  // namespace sorn::platform
