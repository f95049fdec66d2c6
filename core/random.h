#pragma once
// The per-thread pseudo-random generator of cache-busters and decoys: one state word
// per thread, state = state * 214013 + 2531011, each draw bits 16 to 30 (0..32767).
#include <cstdint>

namespace sorn::random {

void seed(uint32_t value);
// Seeds with the current time in whole seconds (its low 32 bits).
void seedFromClock();
int draw();

}  // namespace sorn::random
