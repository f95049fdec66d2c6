#pragma once
// Fault plan of the fake backend: a test names a call ("CreateFile", "WriteFile", ...)
// and the fake fails it with a system code, optionally after letting some calls pass
// (the countdown that walks every error path) and for a number of times.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace sorn::platform::fake {

class Faults {
public:
    // Fails `call` with `code`, after `passFirst` successful calls, `times` times (-1: always).
    void fail(std::string call, SysError code, int passFirst = 0, int times = -1);
    void clear();
    // The code to fail this call with, or nothing to let it through. Counts the call.
    std::optional<SysError> check(std::string_view call);
    // How often `call` has been made since the last clear().
    int calls(std::string_view call) const;

private:
    struct Rule {
        std::string call;
        SysError code;
        int passFirst;
        int times;
    };
    mutable std::mutex lock_;
    std::vector<Rule> rules_;
    std::vector<std::pair<std::string, int>> counts_;
};

// The one fault plan that every fake consults.
Faults& faults();

}  // namespace sorn::platform::fake
