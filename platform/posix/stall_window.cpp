#include "platform/posix/stall_window.h"

#include <algorithm>
#include <chrono>

namespace sorn::platform::posix {
namespace {

// A sample closer than a span / kSamplesPerSpan to the one before is not kept: the span a
// stall is judged on grows by at most that (or the time between two looks), never shrinks.
constexpr long kSamplesPerSpan = 64;
constexpr long kMinPollMs = 10;
constexpr long kMaxPollMs = 200;

}  // namespace

StallWindow::StallWindow(long limitMs, long lowSpeed)
    : limitMs_(std::max(1L, limitMs)), lowSpeed_(lowSpeed) {}

void StallWindow::start(int64_t nowMs) {
    samples_.clear();
    samples_.emplace_back(nowMs, 0);
}

bool StallWindow::stalled(int64_t nowMs, uint64_t moved) {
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

long StallWindow::pollMs() const {
    return std::clamp(limitMs_ / 10, kMinPollMs, kMaxPollMs);
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace sorn::platform::posix
