#include "core/random.h"

#include "platform/system.h"

namespace sorn::random {
namespace {

thread_local uint32_t state = 1;

}  // namespace

void seed(uint32_t value) {
    state = value;
}

void seedFromClock() {
    seed(static_cast<uint32_t>(platform::system().now()));
}

int draw() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace sorn::random
