#pragma once
// What a platform call reports: 0 for success, otherwise the system's error code
// (errno on POSIX, GetLastError on Windows; 2 is a missing file on both).
#include <cstdint>

namespace sorn::platform {

using SysError = uint32_t;
inline constexpr SysError kOk = 0;
// The system's code for memory that could not be had (ERROR_NOT_ENOUGH_MEMORY, ENOMEM).
#ifdef _WIN32
inline constexpr SysError kNotEnoughMemory = 8;
#else
inline constexpr SysError kNotEnoughMemory = 12;
#endif

}  // namespace sorn::platform
