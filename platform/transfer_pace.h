#pragma once
// The stall rule of every transfer, kept by the library itself so that a fast start cannot
// hide a later stall: a transfer is stalled once, over the last `limitMs`, fewer than
// `lowSpeed` bytes a second arrived (no byte at all when `lowSpeed` is 0). Times are in
// milliseconds of any steady clock; byte counts only grow. Not thread-safe: one owner.
#include <cstdint>
#include <deque>

namespace sorn::platform {

class TransferPace {
public:
    // `limitMs` 0 or less keeps no limit.
    TransferPace(long limitMs, long lowSpeed, uint64_t startMs)
        : limitMs_(limitMs > 0 ? static_cast<uint64_t>(limitMs) : 0),
          needed_(neededBytes(limitMs_, lowSpeed)),
          startMs_(startMs),
          lastMs_(startMs) {
        samples_.push_back({startMs, 0});
    }

    // The bytes received so far, at `nowMs`.
    void received(uint64_t nowMs, uint64_t total) {
        if (total != total_) lastMs_ = nowMs;  // a count that did not move tells nothing new
        total_ = total;
        // Samples a sixteenth of the limit apart are enough to find the window's start.
        if (nowMs - samples_.back().ms >= limitMs_ / 16 + 1) samples_.push_back({nowMs, total});
        forget(nowMs);
    }

    // How often a watcher should ask stalled(): a sixteenth of the limit, between 10 ms and
    // one second, so that a stall is seen within a little more than the limit.
    static uint32_t checkPeriodMs(long limitMs) {
        if (limitMs <= 0) return 1000;
        const long period = limitMs / 16;
        return static_cast<uint32_t>(period < 10 ? 10 : period > 1000 ? 1000 : period);
    }

    // True once the bytes of the last `limitMs` fall short of the low-speed rule.
    bool stalled(uint64_t nowMs) {
        if (limitMs_ == 0 || nowMs - startMs_ < limitMs_) return false;
        forget(nowMs);
        // Nothing since the window's start when the last count is older; else the oldest
        // sample left is at or before the start, and what came since then is at least what
        // came within the window.
        if (lastMs_ <= nowMs - limitMs_) return true;
        return total_ - samples_.front().bytes < needed_;
    }

private:
    struct Sample {
        uint64_t ms;
        uint64_t bytes;
    };

    static uint64_t neededBytes(uint64_t limitMs, long lowSpeed) {
        const uint64_t rate = lowSpeed > 0 ? static_cast<uint64_t>(lowSpeed) : 0;
        const uint64_t bytes = rate * limitMs / 1000;
        return bytes > 0 ? bytes : 1;
    }

    // Drops the samples wholly before the window, keeping one at or before its start.
    void forget(uint64_t nowMs) {
        if (nowMs < limitMs_) return;
        const uint64_t windowStart = nowMs - limitMs_;
        while (samples_.size() > 1 && samples_[1].ms <= windowStart) samples_.pop_front();
    }

    const uint64_t limitMs_;
    const uint64_t needed_;
    const uint64_t startMs_;
    uint64_t total_ = 0;
    uint64_t lastMs_ = 0;  // when total_ last grew
    std::deque<Sample> samples_;
};

}  // namespace sorn::platform
