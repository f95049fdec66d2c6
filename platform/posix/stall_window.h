#pragma once
// The stall rule of every transfer: it has stalled when the bytes it moved in the last
// `limitMs` fall below `lowSpeed` bytes a second over that span. Counted on the transfer's
// own samples, so a fast start does not hide a stop, as an average over a longer span would.
#include <cstdint>
#include <deque>
#include <utility>

namespace sorn::platform::posix {

class StallWindow {
public:
    // `lowSpeed` of 0 or less counts only a span without any byte as stalled.
    StallWindow(long limitMs, long lowSpeed);

    // A new transfer (or redirect hop) starts at `nowMs`: nothing moved yet.
    void start(int64_t nowMs);

    // Takes the bytes moved so far at `nowMs` (never fewer than before); true when the
    // last `limitMs` moved too few. Nothing counts as stalled before a whole span passed.
    bool stalled(int64_t nowMs, uint64_t moved);

    long limitMs() const { return limitMs_; }
    long lowSpeed() const { return lowSpeed_; }

    // How often a transfer loop must look at the window for a stall to be seen soon
    // after its span ends.
    long pollMs() const;

private:
    long limitMs_;
    long lowSpeed_;
    // (time, bytes moved so far), oldest first; the first one is at most a span old
    // unless it is the only one that is.
    std::deque<std::pair<int64_t, uint64_t>> samples_;
};

// Milliseconds of a steady clock, for the window.
int64_t steadyMs();

}  // namespace sorn::platform::posix
