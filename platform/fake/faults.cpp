/*
 * Holds the rules and call counts behind one mutex. check() counts the call, then walks the rules
 * in the order they were added, and the first one that is due decides.
 */
#include "platform/fake/faults.h"

#include <algorithm>

namespace sorn::platform::fake {

Faults& faults() {
    static Faults plan;
    return plan;
}

void Faults::fail(std::string call, SysError code, int passFirst, int times) {
    std::lock_guard<std::mutex> hold(lock_);
    rules_.push_back({std::move(call), code, passFirst, times});
}

void Faults::clear() {
    // Both go together, so calls() starts again from zero.
    std::lock_guard<std::mutex> hold(lock_);
    rules_.clear();
    counts_.clear();
}

std::optional<SysError> Faults::check(std::string_view call) {
    std::lock_guard<std::mutex> hold(lock_);
    auto count = std::find_if(counts_.begin(), counts_.end(),
                              [&](const auto& entry) { return entry.first == call; });
    if (count == counts_.end()) {
        counts_.emplace_back(std::string(call), 1);
    } else {
        ++count->second;
    }
    for (Rule& rule : rules_) {
        if (rule.call != call || rule.times == 0) continue;
        // With passFirst 2 and times 1, calls one and two pass, the third fails and later ones
        // pass. A rule still counting down does not stop later rules for the same call from being
        // tried.
        if (rule.passFirst > 0) {
            --rule.passFirst;
            continue;
        }
        if (rule.times > 0) --rule.times;
        return rule.code;
    }
    return std::nullopt;
}

int Faults::calls(std::string_view call) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& entry : counts_) {
        if (entry.first == call) return entry.second;
    }
    return 0;
}

}  // namespace sorn::platform::fake
