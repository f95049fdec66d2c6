/*
 * Caches the effective uid in one atomic, where -1 means not yet read; threads racing on the first
 * call each ask the system themselves.
 */
#include "platform/posix/process_user.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace sorn::platform::posix {
namespace {

constexpr long kUnknown = -1;
std::atomic<long> known{kUnknown};

void forget() {
    known.store(kUnknown, std::memory_order_relaxed);
}

}  // namespace

uid_t processUser() {
    const long user = known.load(std::memory_order_relaxed);
    if (user != kUnknown) return static_cast<uid_t>(user);
    static std::once_flag registered;
    // Registered before the first store, so a child forked later starts with nothing cached.
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, forget); });
    const uid_t now = ::geteuid();
    known.store(static_cast<long>(now), std::memory_order_relaxed);
    return now;
}

}  // namespace sorn::platform::posix
