// The stall rule on given samples: the bytes of the last span decide, however fast the
// transfer started.
#include "platform/stall_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorn::platform::posix {
namespace {

// Plays transfers to StallWindow with invented times and byte counts, so nothing waits on a clock.
// A window is started, then asked in order of time whether the transfer has stalled; each sample
// holds the total moved since the start and the answer due. The answer turns true when a whole
// span has brought fewer bytes than the low speed asks for.
struct Sample {
    int64_t atMs;
    uint64_t moved;
    bool stalled;
};

TEST(StallWindow, TheLastSpanDecides) {
    struct Case {
        const char* what;
        long limitMs;
        long lowSpeed;
        std::vector<Sample> samples;  // after start(0)
    };
    // The answer may lag behind the stop: in the second case nothing moves after 10 ms, yet 1099
    // is still false and 1100 true, a span after the sample at 100. In the last case 10 bytes a
    // second over 2000 ms asks for 20, so the 30 bytes seen at 2050 hold until 4051.
    const Case cases[] = {
        {"nothing at all: stalled once a whole span passed",
         1000,
         1024,
         {{500, 0, false}, {999, 0, false}, {1000, 0, true}}},
        {"8 MiB at once, then nothing: stalled a span after the stop",
         1000,
         1024,
         {{10, 8 << 20, false},
          {100, 8 << 20, false},
          {1000, 8 << 20, false},
          {1099, 8 << 20, false},
          {1100, 8 << 20, true}}},
        {"the same with the default limit",
         60000,
         1024,
         {{10, 8 << 20, false},
          {1000, 8 << 20, false},
          {30000, 8 << 20, false},
          {60009, 8 << 20, false},
          {60010, 8 << 20, false},
          {61000, 8 << 20, true}}},
        {"a steady 2 KiB a second never stalls",
         1000,
         1024,
         {{250, 512, false},
          {500, 1024, false},
          {750, 1536, false},
          {1000, 2048, false},
          {1250, 2560, false},
          {1500, 3072, false},
          {2000, 4096, false}}},
        {"one byte a second is below 1024 bytes a second",
         1000,
         1024,
         {{500, 1, false}, {1000, 1, true}}},
        {"a trickle that resumes in time is not a stall",
         2000,
         10,
         {{100, 1000, false},
          {2000, 1000, false},
          {2050, 1030, false},
          {2099, 1030, false},
          {2100, 1030, false},
          {4000, 1030, false},
          {4051, 1030, true}}},
    };
    for (const Case& c : cases) {
        StallWindow window(c.limitMs, c.lowSpeed);
        window.start(0);
        for (const Sample& sample : c.samples)
            EXPECT_EQ(window.stalled(sample.atMs, sample.moved), sample.stalled)
                << c.what << " at " << sample.atMs << " ms";
    }
}

TEST(StallWindow, AStartForgetsTheEarlierTransfer) {
    StallWindow window(1000, 1024);
    window.start(0);
    EXPECT_TRUE(window.stalled(1500, 0));
    // Only 500 ms of the new transfer have passed at 2500, so a window that still counted from 0
    // would answer true there.
    window.start(2000);  // the next redirect hop
    EXPECT_FALSE(window.stalled(2500, 0));
    EXPECT_TRUE(window.stalled(3000, 0));
}

TEST(StallWindow, ItIsLookedAtOftenEnough) {
    EXPECT_LE(StallWindow(1000, 1024).pollMs(), 100);
    EXPECT_LE(StallWindow(60000, 1024).pollMs(), 1000);
    // A limit of 1 ms must not round down to a pause of 0, which would leave a caller polling
    // without rest.
    EXPECT_GE(StallWindow(1, 1024).pollMs(), 1);
}

}  // namespace
}  // namespace sorn::platform::posix
