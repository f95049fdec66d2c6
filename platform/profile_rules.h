#pragma once
// What a store write refuses on every backend, before anything is written: a text that
// would change the file's structure, a text longer than the profile functions keep, and a
// store marked read-only.
#include <cstddef>
#include <string_view>

namespace sorn::platform {

// Why a profile write was refused; None when it was not.
enum class ProfileRefusal {
    None,
    Structure,  // a line break in a name or value, or a key with '=' or a leading '[' or ';'
    TooLong,    // a name or value longer than kLongestProfileText bytes
    ReadOnly,   // the store is marked read-only (no write bit, or the read-only attribute)
};

// The longest name or value the system's profile functions read back as written: one byte
// more is stored cut, or not at all, and longer ones can crash inside the system's code.
inline constexpr size_t kLongestProfileText = 32766;

// True when writing would add lines, sections or keys the caller did not name: a line break
// in any text, or a key that holds '=' or starts with '[' or ';' after trimming the blanks
// the profile functions trim (space, tab, vertical tab, form feed, Ctrl-Z).
constexpr bool changesStructure(std::string_view section, std::string_view key,
                                std::string_view value) {
    constexpr std::string_view kLineBreaks = "\r\n";
    if (section.find_first_of(kLineBreaks) != std::string_view::npos ||
        key.find_first_of(kLineBreaks) != std::string_view::npos ||
        value.find_first_of(kLineBreaks) != std::string_view::npos) {
        return true;
    }
    constexpr std::string_view kBlanks = " \t\v\f\x1A";
    const size_t first = key.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return false;
    const std::string_view name = key.substr(first, key.find_last_not_of(kBlanks) + 1 - first);
    return name.find('=') != std::string_view::npos || name.front() == '[' || name.front() == ';';
}

// True when this backend's profile functions would refuse to set `key` of `section` to
// `value`, asked before a write that must be whole: a record checks every field first, so
// that it never stores half of itself.
bool profileRefuses(std::string_view section, std::string_view key, std::string_view value);

}  // namespace sorn::platform
