#pragma once
// The calling thread's last Windows error as a platform code; never kOk, so a call that
// failed without setting an error is still reported as a failure.
#include <windows.h>

#include "platform/error.h"

namespace sorn::platform::win32 {

inline SysError lastError() {
    const DWORD code = ::GetLastError();
    return code != ERROR_SUCCESS ? static_cast<SysError>(code) : ERROR_GEN_FAILURE;
}

}  // namespace sorn::platform::win32
