#include "progress.h"

namespace sornctl {

std::string byteSize(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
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

std::string progressLine(uint64_t received, uint64_t total, double seconds) {
    const double rate = seconds > 0.05 ? static_cast<double>(received) / seconds : 0.0;
    const std::string rateText = rate > 0 ? byteSize(rate) + "/s" : "-- B/s";
    char line[160];
    if (total == 0) {
        std::snprintf(line, sizeof line, "%s received  %s",
                      byteSize(static_cast<double>(received)).c_str(), rateText.c_str());
        return line;
    }
    if (received > total) received = total;
    constexpr int kWidth = 30;
    const double part = static_cast<double>(received) / static_cast<double>(total);
    const int filled = static_cast<int>(part * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::string left = "--:-- left";
    if (rate > 0) {
        const auto remaining =
            static_cast<long long>(static_cast<double>(total - received) / rate + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%lld:%02lld left", remaining / 60, remaining % 60);
        left = text;
    }
    std::snprintf(line, sizeof line, "%3d%% [%s] %s of %s  %s  %s", static_cast<int>(part * 100),
                  bar.c_str(), byteSize(static_cast<double>(received)).c_str(),
                  byteSize(static_cast<double>(total)).c_str(), rateText.c_str(), left.c_str());
    return line;
}

ProgressBar::ProgressBar(std::FILE* out)
    : out_(out), start_(std::chrono::steady_clock::now()), drawn_(start_) {}

ProgressBar::~ProgressBar() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
}

void ProgressBar::update(uint64_t received, uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    const bool finished = total != 0 && received >= total;
    if (finished ? finishedShown_ : shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    finishedShown_ = finished;
    drawn_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(out_, "\r%s\033[K", progressLine(received, total, seconds).c_str());
    std::fflush(out_);
}

}  // namespace sornctl
