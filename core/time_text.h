#pragma once
// The 24-character time stamp of trace lines: Www Mmm DD hh:mm:ss YYYY, English names,
// the day always with two digits.
#include <string>

#include "platform/system.h"

namespace sorn {

std::string timeText(const platform::LocalTime& time);

}  // namespace sorn
