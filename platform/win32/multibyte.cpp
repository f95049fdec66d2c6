// The ANSI code page of the system: a lead byte and the byte after it are one character,
// so a cut never separates them and a trail byte never matches a search.
#include "platform/multibyte.h"

#include <windows.h>

namespace sorn::platform {
namespace {

// Bytes of the character that starts at `at`: 2 for a lead byte with a byte after it.
size_t characterLength(std::string_view text, size_t at) {
    return at + 1 < text.size() && ::IsDBCSLeadByte(static_cast<BYTE>(text[at])) ? 2 : 1;
}

class AnsiCodePage final : public Multibyte {
public:
    size_t fitLength(std::string_view text, size_t limit) override {
        if (limit >= text.size()) return text.size();
        size_t at = 0;
        while (at < limit) {
            const size_t next = at + characterLength(text, at);
            if (next > limit) break;
            at = next;
        }
        return at;
    }

    size_t find(std::string_view text, char c) override {
        for (size_t at = 0; at < text.size(); at += characterLength(text, at)) {
            if (text[at] == c) return at;
        }
        return std::string_view::npos;
    }

    size_t findLast(std::string_view text, char c) override {
        size_t last = std::string_view::npos;
        for (size_t at = 0; at < text.size(); at += characterLength(text, at)) {
            if (text[at] == c) last = at;
        }
        return last;
    }
};

}  // namespace

Multibyte& Multibyte::real() {
    static AnsiCodePage instance;
    return instance;
}

}  // namespace sorn::platform
