#pragma once
// Small text helpers shared by the exports.
#include <cstddef>
#include <string_view>

namespace sorn {

// A caller's text as a view: an absent (null) text counts as empty. This is also how
// trace details render an absent text: as nothing.
inline std::string_view shown(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// The text of a fixed-width field: up to its first zero byte, never past `width`.
std::string_view fieldText(const char* field, size_t width);

template <size_t Width>
std::string_view fieldText(const char (&field)[Width]) {
    return fieldText(field, Width);
}

}  // namespace sorn
