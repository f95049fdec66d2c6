#pragma once
// Trace lines of the store exports' host tests: each call runs in a load of its own, and
// its lines are the debugger messages that arrived while it ran.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/host_library.h"

namespace sorn::test {

using HostCall = std::function<void(HostLibrary&)>;

// The trace messages of `calls`, in order, without time stamps and line ends.
inline std::vector<std::string> traceOf(HostSandbox& box, std::initializer_list<HostCall> calls) {
    std::vector<std::string> lines;
    for (const HostCall& call : calls) {
        const size_t seen = box.debug().messages().size();
        EXPECT_TRUE(box.run(call));
        const std::vector<std::string> all = traceMessages(box.debug().messages());
        lines.insert(lines.end(), all.begin() + static_cast<long>(seen), all.end());
    }
    return lines;
}

}  // namespace sorn::test
