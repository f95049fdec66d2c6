/*
 * Supplies the real clock as one shared instance, made on first use, that reads the standard
 * steady clock.
 */
#include "platform/posix/monotonic_clock.h"

namespace sorn::platform::posix {
namespace {

class SteadyClock final : public MonotonicClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

MonotonicClock& MonotonicClock::real() {
    static SteadyClock instance;
    return instance;
}

}  // namespace sorn::platform::posix
