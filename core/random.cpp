#include "core/random.h"

#include <cstdint>

#include "platform/system.h"
#include "platform/thread_slot.h"

namespace sorn::random {
namespace {

// Each thread's state word, kept in the slot's pointer as state ^ 1, so that a thread's
// empty slot reads as the first state, 1.
const platform::ThreadSlot& states() noexcept {
    static const platform::ThreadSlot slot(false);
    return slot;
}

uint32_t state() noexcept {
    return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(states().get())) ^ 1u;
}

}  // namespace

void seed(uint32_t value) {
    states().set(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value ^ 1u)));
}

void seedFromClock() {
    seed(static_cast<uint32_t>(platform::system().now()));
}

int draw() {
    const uint32_t next = state() * 214013u + 2531011u;
    seed(next);
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

}  // namespace sorn::random
