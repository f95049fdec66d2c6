// The library's own stall rule: the bytes of the last limit against the low speed, so that
// neither a fast start nor a slow trickle hides a stall.
#include "platform/transfer_pace.h"

#include <gtest/gtest.h>

namespace sorn::platform {
namespace {

TEST(TransferPace, NoStallBeforeTheFirstWindowHasPassed) {
    TransferPace pace(1000, 1024, 0);
    EXPECT_FALSE(pace.stalled(999));
    EXPECT_TRUE(pace.stalled(1000));  // not a byte in the first second
}

// A fast start fills no later window: 8 MiB in the first second, then silence.
TEST(TransferPace, AFastStartThenSilenceStallsOneLimitAfterTheStop) {
    TransferPace pace(1000, 1024, 0);
    for (uint64_t ms = 0; ms <= 1000; ms += 10) pace.received(ms, ms * 8 * 1024);
    for (uint64_t ms = 1000; ms < 2000; ms += 50) EXPECT_FALSE(pace.stalled(ms)) << ms;
    EXPECT_TRUE(pace.stalled(2000 + 1000 / 16 + 1));
}

TEST(TransferPace, TheLowSpeedDecides) {
    struct Case {
        const char* what;
        long lowSpeed;
        uint64_t bytesPerSecond;
        bool stalls;
    } cases[] = {
        {"a byte a second, against 1024", 1024, 1, true},
        {"600 a second, against 1024", 1024, 600, true},
        {"2048 a second, against 1024", 1024, 2048, false},
        {"a byte a second, no low speed", 0, 1, false},
    };
    for (const Case& c : cases) {
        TransferPace pace(1000, c.lowSpeed, 0);
        bool stalled = false;
        for (uint64_t ms = 0; ms <= 20000 && !stalled; ms += 100) {
            pace.received(ms, ms * c.bytesPerSecond / 1000);
            stalled = pace.stalled(ms);
        }
        EXPECT_EQ(stalled, c.stalls) << c.what;
    }
}

// A watcher that reports the same count again and again tells nothing new.
TEST(TransferPace, RepeatedCountsAreNoProgress) {
    TransferPace pace(1000, 0, 0);
    pace.received(100, 5);
    for (uint64_t ms = 100; ms < 1100; ms += 10) {
        pace.received(ms, 5);
        EXPECT_FALSE(pace.stalled(ms)) << ms;
    }
    EXPECT_TRUE(pace.stalled(1100));
}

TEST(TransferPace, NoLimitNeverStalls) {
    TransferPace pace(0, 1024, 0);
    EXPECT_FALSE(pace.stalled(1000000));
}

}  // namespace
}  // namespace sorn::platform
