#pragma once
// A thread of the library's own for work the caller may stop waiting for: it holds a
// reference on the module it runs in until it ends, so that a host that unloads the library
// meanwhile leaves it mapped just that long, and never returns into unloaded code.
#include <functional>

namespace sorn::platform::win32 {

// Runs `work` on a new thread; false (and nothing run) when no thread could be made.
bool startOwnThread(std::function<void()> work);

}  // namespace sorn::platform::win32
