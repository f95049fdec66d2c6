#include "core/time_text.h"

#include <cstdio>

namespace sorn {

std::string timeText(const platform::LocalTime& t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = (t.weekday >= 0 && t.weekday < 7) ? kDays[t.weekday] : "???";
    const char* month = (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", day, month,
                                t.day, t.hour, t.minute, t.second, t.year);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace sorn
