// UTF-8: a cut backs off to the start of the sequence it would split; ASCII bytes
// never occur inside a sequence, so a plain search is multibyte-aware.
#include "platform/multibyte.h"

namespace sorn::platform {
namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

class Utf8 final : public Multibyte {
public:
    size_t fitLength(std::string_view text, size_t limit) override {
        if (limit >= text.size()) return text.size();
        size_t n = limit;
        while (n > 0 && isContinuation(text[n])) --n;
        return n;
    }
    size_t find(std::string_view text, char c) override { return text.find(c); }
    size_t findLast(std::string_view text, char c) override { return text.rfind(c); }
};

}  // namespace

Multibyte& Multibyte::real() {
    static Utf8 instance;
    return instance;
}

}  // namespace sorn::platform
