#pragma once
// Trace lines of the store exports' host tests. Each call runs in a load of its own and
// ends with a marker line, and its lines are taken once the marker has arrived, so that
// no line of one call is counted with the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "support/host_library.h"

namespace sorn::test {

using HostCall = std::function<void(HostLibrary&)>;

// The trace messages of `calls`, in order, without time stamps and line ends.
inline std::vector<std::string> traceOf(HostSandbox& box, std::initializer_list<HostCall> calls) {
    static const std::string kEndOfCall = "-- end of the call --";
    std::vector<std::string> lines;
    size_t seen = box.debug().messages().size();
    for (const HostCall& call : calls) {
        EXPECT_TRUE(box.run([&call](HostLibrary& lib) {
            call(lib);
            lib.get<void(const char*)>("logMessage")(kEndOfCall.c_str());
        }));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::vector<std::string> all = traceMessages(box.debug().messages());
            const auto end =
                std::find(all.begin() + static_cast<long>(seen), all.end(), kEndOfCall);
            if (end != all.end()) {
                lines.insert(lines.end(), all.begin() + static_cast<long>(seen), end);
                seen = static_cast<size_t>(end - all.begin()) + 1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the end of a call never reached the debug output";
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return lines;
}

}  // namespace sorn::test
