/*
 * Polls a non-blocking lock try with growing sleeps and keeps one process-wide set of the keys
 * whose wait ran out. A try that succeeds erases its key from the set, and a wait that reaches its
 * deadline adds it.
 */
#include "platform/posix/lock_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/posix/file_system.h"

namespace sorn::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// The keys whose last wait ran out. `count` lets the common case (none) skip the lock.
struct StuckHolders {
    std::mutex lock;
    std::unordered_set<std::string> keys;
    std::atomic<size_t> count{0};
};

StuckHolders& stuckHolders() {
    static StuckHolders held;
    return held;
}

void remember(const std::string& key, bool stuck) {
    StuckHolders& state = stuckHolders();
    // A success with nothing remembered ends here without the mutex; the count is only a hint, as
    // the set itself is touched under the mutex.
    if (!stuck && state.count.load(std::memory_order_relaxed) == 0) return;
    const std::lock_guard<std::mutex> hold(state.lock);
    if (stuck) {
        state.keys.insert(key);
    } else {
        state.keys.erase(key);
    }
    state.count.store(state.keys.size(), std::memory_order_relaxed);
}

int tryOnce(int fd, LockKind kind) {
    FileSystem& fs = fileSystem();
    return kind == LockKind::Flock ? fs.tryLock(fd, true) : fs.tryLockRecord(fd);
}

}  // namespace

bool holderStuck(const std::string& key) {
    StuckHolders& state = stuckHolders();
    if (state.count.load(std::memory_order_relaxed) == 0) return false;
    const std::lock_guard<std::mutex> hold(state.lock);
    return state.keys.count(key) != 0;
}

int tryHeldLock(int fd, LockKind kind, const std::string& key) {
    const int error = tryOnce(fd, kind);
    if (error == 0) remember(key, false);
    return error;
}

int waitForHeldLock(int fd, LockKind kind, const std::string& key, int timeoutMs) {
    int error = tryHeldLock(fd, kind, key);
    if (error != EWOULDBLOCK) return error;
    // Asked after the failed try, so a stuck key still gets one try per call and is forgotten once
    // that succeeds.
    if (holderStuck(key)) return ETIMEDOUT;
    // A negative timeout counts as 0: the first check finds the deadline reached and remembers the
    // key.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (Clock::now() >= deadline) {
            remember(key, true);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(pause);
        // Sleeps run 50, 100, 200, 400, 800, then 1000 microseconds each; the last may overrun the
        // deadline slightly and is still followed by a try.
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
        error = tryHeldLock(fd, kind, key);
        if (error != EWOULDBLOCK) return error;
    }
}

}  // namespace sorn::platform::posix
