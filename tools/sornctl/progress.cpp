/*
 * Formats download progress as one line of text and redraws it in place on a terminal.
 * ProgressBar::update() limits how often it draws, measures the time since construction and hands
 * it with the current width to progressLine(), which does no output itself. That function lays out
 * the parts and drops the later ones when they do not fit. The destructor erases the line if one
 * was drawn.
 */
#include "progress.h"

#include <vector>

#include "terminal.h"

namespace sornctl {

std::string byteSize(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in TiB. 1536 bytes take one step and print as
    // "1.5 KiB".
    while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    }
    return text;
}

namespace {

constexpr size_t kWidestBar = 30;
constexpr size_t kNarrowestBar = 10;

// The parts of a line in the order they are given up when the width is short: the last
// one first. An empty part is left out.
std::string joined(const std::vector<std::string>& parts, size_t keep) {
    std::string line;
    for (size_t i = 0; i < keep && i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        if (!line.empty()) line += "  ";
        line += parts[i];
    }
    return line;
}

// Drops parts from the end until the line fits. The first part is never dropped, only cut to the
// width.
std::string fitted(const std::vector<std::string>& parts, size_t width) {
    for (size_t keep = parts.size(); keep > 1; --keep) {
        const std::string line = joined(parts, keep);
        if (line.size() <= width) return line;
    }
    return joined(parts, 1).substr(0, width);
}

}  // namespace

std::string progressLine(uint64_t received, uint64_t total, double seconds, size_t width) {
    // In the first 0.05 seconds the rate stays 0 and shows as "-- B/s", which avoids a division by
    // zero and wild early figures.
    const double rate = seconds > 0.05 ? static_cast<double>(received) / seconds : 0.0;
    const std::string rateText = rate > 0 ? byteSize(rate) + "/s" : "-- B/s";
    if (total == 0) {
        return fitted({byteSize(static_cast<double>(received)) + " received", rateText}, width);
    }
    // Keeps the share at 1 or less and the unsigned subtraction below from wrapping when more
    // arrives than was announced.
    if (received > total) received = total;
    const double part = static_cast<double>(received) / static_cast<double>(total);
    std::string left = "--:-- left";
    if (rate > 0) {
        // Adding 0.5 rounds to the nearest second; 125 seconds left print as "2:05 left".
        const auto remaining =
            static_cast<long long>(static_cast<double>(total - received) / rate + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%lld:%02lld left", remaining / 60, remaining % 60);
        left = text;
    }
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
    const std::string amount =
        byteSize(static_cast<double>(received)) + " of " + byteSize(static_cast<double>(total));
    // The bar takes what the other parts leave, between its narrowest and widest.
    const std::string others = joined({percent, amount, rateText, left}, 4);
    // The 4 covers two brackets and two spaces, and the test keeps the unsigned subtraction from
    // wrapping. With 47 columns of other text and a width of 79 the bar gets 28; below a width of
    // 61 it falls under its narrowest and is left out.
    const size_t room = width > others.size() + 4 ? width - others.size() - 4 : 0;
    const size_t barWidth = std::min(room, kWidestBar);
    std::string bar;
    if (barWidth >= kNarrowestBar) {
        const auto filled = static_cast<size_t>(part * static_cast<double>(barWidth));
        bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
        return std::string(percent) + " " + bar + " " + joined({amount, rateText, left}, 3);
    }
    return fitted({percent, amount, rateText, left}, width);
}

ProgressBar::ProgressBar(std::FILE* out, const Terminal& terminal)
    : out_(out), terminal_(terminal), start_(std::chrono::steady_clock::now()), drawn_(start_) {}

ProgressBar::~ProgressBar() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
}

// The terminal's width less one column, so that a full line never wraps.
size_t ProgressBar::columns() const {
    const size_t known = terminal_.columns();
    return known > 1 ? known - 1 : 1;
}

void ProgressBar::update(uint64_t received, uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    const bool finished = total != 0 && received >= total;
    // The finished state is drawn at once, whatever the time since the last draw, and then not
    // repeated. Other updates wait 100 ms, except the first.
    if (finished ? finishedShown_ : shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    finishedShown_ = finished;
    drawn_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The escape sequence erases what a longer previous line left behind.
    std::fprintf(out_, "\r%s\033[K", progressLine(received, total, seconds, columns()).c_str());
    std::fflush(out_);
}

}  // namespace sornctl
