// The library's debugger output on this system goes to the system's debug output
// (OutputDebugString), where a debugger takes it: there is no socket for sornctl to bind.
#include "debug_viewer.h"
#include "output.h"

namespace sornctl {

void debugview(Context& context, bool force) {
    (void)force;
    usage(context,
          "debugview is not available on Windows: the library writes its debugger output to the "
          "system's debug output, which a debugger or a debug output viewer shows");
}

}  // namespace sornctl
