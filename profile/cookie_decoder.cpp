#include "profile/cookie_decoder.h"

#include <array>

namespace sorn {
namespace {

constexpr std::array<CookieEscape, 25> kEscapes{{
    {"+", ' '},   {"%2B", '+'}, {"%20", ' '}, {"%2C", ','}, {"%7C", '|'},
    {"%28", '('}, {"%29", ')'}, {"%22", '"'}, {"%3C", '<'}, {"%3E", '>'},
    {"%23", '#'}, {"%25", '%'}, {"%7B", '{'}, {"%7D", '}'}, {"%5C", '\\'},
    {"%5E", '^'}, {"%7E", '~'}, {"%5B", '['}, {"%5D", ']'}, {"%60", '`'},
    {"%3A", ':'}, {"%2F", '/'}, {"%3D", '='}, {"%3F", '?'}, {"%26", '&'},
}};

bool endsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           std::string_view(text).substr(text.size() - tail.size()) == tail;
}

// Decodes every occurrence of one escape as the rescan-from-the-start rule would, in one
// pass: the output never holds the escape, so after each appended character an occurrence
// can only end at the output's last character. The first occurrence of the whole text is
// always that one, because everything before it is already free of the escape.
void decodeEscape(const std::string& in, const CookieEscape& rule, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (const char c : in) {
        out.push_back(c);
        while (endsWith(out, rule.escape)) {
            out.resize(out.size() - rule.escape.size());
            out.push_back(rule.replacement);
        }
    }
}

}  // namespace

std::span<const CookieEscape> cookieEscapes() {
    return kEscapes;
}

std::string decodeCookieString(std::string_view text) {
    std::string current(text);
    std::string next;
    for (const CookieEscape& rule : kEscapes) {
        if (current.find(rule.escape) == std::string::npos) continue;
        decodeEscape(current, rule, next);
        current.swap(next);
    }
    return current;
}

}  // namespace sorn
