#pragma once
// The download progress bar on a terminal: percent, bytes, rate and time left when the
// size is known, a byte counter and rate otherwise. Redrawn in place, at most ten times
// a second, always narrower than the terminal (it follows a resize); the line is cleared
// when the bar goes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sornctl {

class Terminal;

// "512 B", "4.0 KiB", "12.5 MiB", "1.2 GiB".
std::string byteSize(double bytes);

// One line of the bar, without the carriage return, in at most `width` columns: the bar
// narrows first, then the time left, the rate and the bar itself are left out.
// `seconds` since the transfer began.
std::string progressLine(uint64_t received, uint64_t total, double seconds, size_t width);

class ProgressBar {
public:
    // Draws on `out`, sized to `terminal`.
    ProgressBar(std::FILE* out, const Terminal& terminal);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(uint64_t received, uint64_t total);

private:
    size_t columns() const;

    std::FILE* out_;
    const Terminal& terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
    bool shown_ = false;
    bool finishedShown_ = false;
};

}  // namespace sornctl
