#pragma once
// Undoes the escaping of the weather site's cookies: a fixed table of escapes, each
// decoded until none is left before the next is looked at.
#include <span>
#include <string>
#include <string_view>

namespace sorn {

// One escape and the single character it stands for.
struct CookieEscape {
    std::string_view escape;
    char replacement;
};

// The escapes in the order they are decoded: "+", then "%2B", "%20", ... "%26". Only
// capital hexadecimal digits are escapes.
std::span<const CookieEscape> cookieEscapes();

// For each escape in table order: while the text holds it, its first occurrence from the
// start of the text becomes its character. Replacements can form new occurrences, which
// are decoded too. Linear in the length of the text.
std::string decodeCookieString(std::string_view text);

}  // namespace sorn
