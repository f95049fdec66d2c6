/*
 * A mutex-guarded set shared by the whole process links the two calls: noteLockWait records how a
 * wait ended, and waitForLock reads that to choose the next timeout.
 */
#include "platform/posix/stuck_holders.h"

#include <mutex>
#include <set>

namespace sorn::platform::posix {
namespace {

struct Stuck {
    std::mutex lock;
    std::set<std::string> keys;
};

Stuck& stuck() {
    static Stuck held;
    return held;
}

}  // namespace

int waitForLock(const std::string& key, int fullMs) {
    Stuck& state = stuck();
    const std::lock_guard<std::mutex> hold(state.lock);
    return state.keys.count(key) != 0 ? 0 : fullMs;
}

void noteLockWait(const std::string& key, bool had) {
    Stuck& state = stuck();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (had) {
        state.keys.erase(key);
    } else {
        // Repeated timeouts keep a single entry, so one success clears the key however many waits
        // failed before.
        state.keys.insert(key);
    }
}

}  // namespace sorn::platform::posix
