#pragma once
// The 24-character time stamp of trace lines: Www Mmm DD hh:mm:ss YYYY, English names,
// the day always with two digits.
#include <string>

#include "platform/system.h"

namespace sorn {

inline constexpr size_t kTimeTextSize = 24;  // for the years 1000 to 9999

std::string timeText(const platform::LocalTime& time);
// The same, appended to `out`.
void appendTimeText(std::string& out, const platform::LocalTime& time);

}  // namespace sorn
