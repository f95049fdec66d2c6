#pragma once
// Explanatory texts of HTTP status numbers, appended to the status in a failed post's
// error text. No trace, no side effect.
#include <cstdint>
#include <string_view>

namespace sorn::net {

// The text for `dwStatus`, or "<value not mapped>" for a number the table does not hold.
// Every text but the one for 502 begins with a space.
std::string_view mapHTTPStatusCode(uint32_t dwStatus) noexcept;

}  // namespace sorn::net
