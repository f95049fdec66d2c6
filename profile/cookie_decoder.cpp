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

// The first occurrence of `escape` in `text`, looked for by its last character, which in
// texts full of "%" is far rarer than the first.
size_t firstOccurrence(std::string_view text, std::string_view escape) {
    const char last = escape.back();
    for (size_t hit = text.find(last, escape.size() - 1); hit != std::string_view::npos;
         hit = text.find(last, hit + 1)) {
        const size_t start = hit + 1 - escape.size();
        if (text.substr(start, escape.size()) == escape) return start;
    }
    return std::string_view::npos;
}

// Decodes every occurrence of one escape as the rescan-from-the-start rule would, in one
// pass from its first occurrence `first`: the output never holds the escape, so an
// occurrence can only end at the output's last character, and the first occurrence of the
// whole text is always that one, because everything before it is free of the escape.
void decodeEscape(std::string_view in, size_t first, const CookieEscape& rule, std::string& out) {
    out.assign(in.substr(0, first));
    const char last = rule.escape.back();
    for (size_t at = first; at < in.size();) {
        const size_t hit = in.find(last, at);
        const size_t end = hit == std::string_view::npos ? in.size() : hit + 1;
        out.append(in.substr(at, end - at));
        at = end;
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
        const size_t first = firstOccurrence(current, rule.escape);
        if (first == std::string::npos) continue;
        decodeEscape(current, first, rule, next);
        current.swap(next);
    }
    return current;
}

}  // namespace sorn
