/*
 * Renders a local time as fixed English text by hand, independent of the locale, appending to the
 * caller's string so that a line can be built in one buffer.
 */
#include "core/time_text.h"

#include <string_view>

namespace sorn {
namespace {

// As "%02d" writes `value`: two digits, more when the value needs them.
void appendTwoDigits(std::string& out, int value) {
    // 7 becomes "07" and 42 stays "42".
    if (value >= 0 && value < 100) {
        out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
        return;
    }
    out += std::to_string(value);  // never shorter than two characters here
}

}  // namespace

void appendTimeText(std::string& out, const platform::LocalTime& t) {
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out += (t.weekday >= 0 && t.weekday < 7) ? kDays[t.weekday] : "???";
    out += ' ';
    out += (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
    out += ' ';
    appendTwoDigits(out, t.day);
    out += ' ';
    appendTwoDigits(out, t.hour);
    out += ':';
    appendTwoDigits(out, t.minute);
    out += ':';
    appendTwoDigits(out, t.second);
    out += ' ';
    // The year is not padded, so 999 gives a 23-character stamp.
    out += std::to_string(t.year);
}

std::string timeText(const platform::LocalTime& time) {
    std::string text;
    text.reserve(24);
    appendTimeText(text, time);
    return text;
}

}  // namespace sorn
