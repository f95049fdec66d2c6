#pragma once
// Multibyte-aware text rules of the system code page: UTF-8 on POSIX, the ANSI code
// page (possibly double-byte) on Windows. Copies never split a character.
#include <cstddef>
#include <string_view>

#include "platform/seam.h"

namespace sorn::platform {

class Multibyte {
public:
    virtual ~Multibyte() = default;

    // The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
    virtual size_t fitLength(std::string_view text, size_t limit) = 0;
    // Position of the first / last `c` (an ASCII byte) that is a character of its own,
    // never a trail byte; npos when none.
    virtual size_t find(std::string_view text, char c) = 0;
    virtual size_t findLast(std::string_view text, char c) = 0;

    static Multibyte& real();
};

inline Multibyte& multibyte() {
    return Seam<Multibyte>::get();
}

}  // namespace sorn::platform
