#pragma once
// Host tests of processes that use the library at the same moment: each runs in a child of
// its own with its own load of the library, and none begins before every one is loaded.
#include <functional>

#include "support/host_library.h"

namespace sorn::test {

// Runs `body(lib, index)` for each index below `count`, each in a forked child that loads
// the library in `box`, all let go at once; true when every child ended without a failure.
bool runTogether(HostSandbox& box, int count,
                 const std::function<void(HostLibrary& lib, int index)>& body);

}  // namespace sorn::test
