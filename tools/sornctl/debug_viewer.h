#pragma once
// debugview: the debugger output of the library, printed as it arrives.
#include "command.h"

namespace sornctl {

// The one way to switch tracing on, as status, log and debugview tell it.
inline constexpr const char* kTracingOff =
    "tracing is off; switch it on with: sornctl data set Debug logto w (w the debugger output, "
    "f the log files)";

// Prints the debugger output until a stop request (exit 0) or another viewer takes over
// (exit 1); `force` takes the output over from a viewer that already listens.
void debugview(Context& context, bool force);

}  // namespace sornctl
