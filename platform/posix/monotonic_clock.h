#pragma once
// The monotonic clock of the backend's retry rules, behind the seam so that a test steps
// over a wait instead of sleeping through it.
#include <chrono>

#include "platform/seam.h"

namespace sorn::platform::posix {

class MonotonicClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~MonotonicClock() = default;
    virtual TimePoint now() = 0;

    static MonotonicClock& real();
};

inline MonotonicClock& monotonicClock() {
    return Seam<MonotonicClock>::get();
}

}  // namespace sorn::platform::posix
