#pragma once
// The stall rule of every transfer: it has stalled when the bytes it moved in the last
// `limitMs` fall below `lowSpeed` bytes a second over that span. Counted on the transfer's
// own samples, so a fast start does not hide a stop, as an average over a longer span would.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace sorn::platform {

class StallWindow {
public:
    // `lowSpeed` of 0 or less counts only a span without any byte as stalled.
    StallWindow(long limitMs, long lowSpeed)
        : limitMs_(std::max(1L, limitMs)), lowSpeed_(lowSpeed) {}

    // A new transfer (or redirect hop) starts at `nowMs`: nothing moved yet.
    void start(int64_t nowMs) {
        samples_.clear();
        samples_.emplace_back(nowMs, 0);
    }

    // Takes the bytes moved so far at `nowMs` (never fewer than before); true when the
    // last `limitMs` moved too few. Nothing counts as stalled before a whole span passed.
    bool stalled(int64_t nowMs, uint64_t moved) {
        if (samples_.empty()) start(nowMs);
        const int64_t spanStart = nowMs - limitMs_;
        // Drop what the last sample at or before the span's start makes needless.
        while (samples_.size() > 1 && samples_[1].first <= spanStart) samples_.pop_front();
        const bool covered = samples_.front().first <= spanStart;
        const uint64_t inSpan = moved - std::min(moved, samples_.front().second);
        if (nowMs - samples_.back().first >= std::max(1L, limitMs_ / kSamplesPerSpan))
            samples_.emplace_back(nowMs, moved);
        if (!covered) return false;
        if (lowSpeed_ <= 0) return inSpan == 0;
        return inSpan * 1000 < static_cast<uint64_t>(lowSpeed_) * static_cast<uint64_t>(limitMs_);
    }

    long limitMs() const { return limitMs_; }
    long lowSpeed() const { return lowSpeed_; }

    // How often a transfer loop must look at the window for a stall to be seen soon
    // after its span ends.
    long pollMs() const { return std::clamp(limitMs_ / 10, kMinPollMs, kMaxPollMs); }

private:
    // A sample closer than a span / kSamplesPerSpan to the one before is not kept: the span a
    // stall is judged on grows by at most that (or the time between two looks), never shrinks.
    static constexpr long kSamplesPerSpan = 64;
    static constexpr long kMinPollMs = 10;
    static constexpr long kMaxPollMs = 200;

    long limitMs_;
    long lowSpeed_;
    // (time, bytes moved so far), oldest first; the first one is at most a span old
    // unless it is the only one that is.
    std::deque<std::pair<int64_t, uint64_t>> samples_;
};

// Milliseconds of a steady clock, for the window.
inline int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace sorn::platform
