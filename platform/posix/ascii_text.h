#pragma once
// Small ASCII text helpers for HTTP header lines and cookie fields (no locale).
#include <string>
#include <string_view>

namespace sorn::platform::posix {

inline char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// Whether `text` equals `lowerText`, which is given in lower case, ignoring case.
inline bool equalsLowered(std::string_view text, std::string_view lowerText) {
    if (text.size() != lowerText.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != lowerText[i]) return false;
    return true;
}

// Whether `text` starts with `prefix`, which is given in lower case.
inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsLowered(text.substr(0, prefix.size()), prefix);
}

// `text` without blanks before it and without blanks or line ends after it.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace sorn::platform::posix
