/*
 * Turns the bytes of a file into the text the INI code works on and back, compares names, and
 * finds the ends of long lines. The leading bytes pick the encoding; decoding strips the mark and
 * turns UTF-16 into UTF-8, and encoding puts the mark back, failing rather than writing UTF-16
 * that would decode to other text. A line that runs past the near bytes is searched with AVX2
 * where the processor has it and the process-wide switch allows it, and with memchr otherwise.
 * Both ways give the same line ends, but only the wide one also records a stretch without zero
 * bytes.
 */
#include "platform/posix/ini/ini_text.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SORN_INI_WIDE_SCAN 1  // the long-line search can take 64 bytes a step
#endif

namespace sorn::platform::posix::ini {
namespace {

constexpr size_t npos = std::string_view::npos;

// Relaxed access is enough: the flag only chooses between two searches with equal line ends and
// publishes no other data.
std::atomic<bool> wideScanAllowed{true};

size_t findByte(std::string_view text, size_t from, char c) {
    if (from >= text.size()) return npos;
    const void* hit = std::memchr(text.data() + from, c, text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : npos;
}

// The lead byte tells the length and each later byte carries six bits: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {  // lone surrogates too, so that the file round-trips
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decodeUtf16(std::string_view units, bool bigEndian) {
    std::string out;
    // A first guess, not a bound: ASCII needs half of this, but a unit from 0x800 up turns two
    // bytes into three and may make the string grow.
    out.reserve(units.size());
    const auto* p = reinterpret_cast<const unsigned char*>(units.data());
    const size_t count = units.size() / 2;  // an odd last byte holds no character
    auto unit = [&](size_t i) -> uint32_t {
        return bigEndian ? (uint32_t{p[2 * i]} << 8) | p[2 * i + 1]
                         : (uint32_t{p[2 * i + 1]} << 8) | p[2 * i];
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
            uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of `i` keeps the low half from being decoded again.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

// Next code point of UTF-8 `text` at `i` (lone surrogates accepted); false when invalid.
bool nextCodePoint(std::string_view text, size_t& i, uint32_t& cp) {
    // The caller ensures i < text.size(), as the lead byte is read unchecked. `i` moves only on
    // success.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    size_t length;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    } else if (b >= 0xC2 && b < 0xE0) {
        length = 2, cp = b & 0x1Fu, min = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
        length = 3, cp = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
        length = 4, cp = b & 0x07u, min = 0x10000;
    } else {
        return false;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Rejects a value written in more bytes than it needs: E0 80 AF yields 0x2F, below the 0x800
    // that three bytes must reach.
    if (cp < min || cp > 0x10FFFF) return false;
    i += length;
    return true;
}

void appendUnit(std::string& out, uint32_t u, bool bigEndian) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
        out.push_back(hi);
        out.push_back(lo);
    } else {
        out.push_back(lo);
        out.push_back(hi);
    }
}

std::optional<std::string> encodeUtf16(std::string_view body, bool bigEndian) {
    std::string out(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    // Enough for any body: one to three UTF-8 bytes become one two-byte unit, and four become two
    // units.
    out.reserve(2 + body.size() * 2);
    bool afterHighSurrogate = false;
    for (size_t i = 0; i < body.size();) {
        uint32_t cp;
        if (!nextCodePoint(body, i, cp)) return std::nullopt;
        // A high then a low surrogate would be read back as one character.
        bool high = cp >= 0xD800 && cp < 0xDC00;
        // For example ED A0 BD ED B8 80 would be written as D83D DE00 and come back as the four
        // bytes F0 9F 98 80. A low surrogate before a high one is harmless.
        if (afterHighSurrogate && cp >= 0xDC00 && cp < 0xE000) return std::nullopt;
        afterHighSurrogate = high;
        if (cp < 0x10000) {
            appendUnit(out, cp, bigEndian);
        } else {
            cp -= 0x10000;
            // The reverse of decoding: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
            // lower bits 0x200 give DE00.
            appendUnit(out, 0xD800 + (cp >> 10), bigEndian);
            appendUnit(out, 0xDC00 + (cp & 0x3FF), bigEndian);
        }
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

}  // namespace

Encoding markedEncoding(std::string_view file) {
    // The three marks differ in their first byte, so the order of these tests does not matter.
    if (startsWith(file, kUtf8Mark)) return Encoding::Utf8Bom;
    if (startsWith(file, kUtf16LeMark)) return Encoding::Utf16Le;
    if (startsWith(file, kUtf16BeMark)) return Encoding::Utf16Be;
    return Encoding::Bytes;
}

// For UTF-16, body_ keeps the raw file, and body() prefers converted_ once it is set, even when it
// is empty.
DecodedText::DecodedText(std::string_view file) : encoding_(markedEncoding(file)), body_(file) {
    switch (encoding_) {
        case Encoding::Bytes:
            break;
        case Encoding::Utf8Bom:
            body_ = file.substr(kUtf8Mark.size());
            break;
        case Encoding::Utf16Le:
            converted_ = decodeUtf16(file.substr(kUtf16LeMark.size()), false);
            break;
        case Encoding::Utf16Be:
            converted_ = decodeUtf16(file.substr(kUtf16BeMark.size()), true);
            break;
    }
}

std::optional<std::string> encodeFile(Encoding encoding, std::string_view body) {
    switch (encoding) {
        case Encoding::Bytes:
            return std::string(body);
        case Encoding::Utf8Bom:
            return std::string(kUtf8Mark).append(body);
        case Encoding::Utf16Le:
            return encodeUtf16(body, false);
        case Encoding::Utf16Be:
            return encodeUtf16(body, true);
    }
    return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // From the end: names of one store mostly share a long prefix.
    for (size_t i = a.size(); i-- > 0;) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        // Only letters are folded, so '[' and '{' stay different although they are 32 apart too.
        // Bytes above ASCII must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

#if defined(SORN_INI_WIDE_SCAN)
namespace {

// The 64 bits of a pair of byte masks, the first one low.
__attribute__((target("avx2"))) inline uint64_t maskBits(__m256i low, __m256i high) {
    // The mask is an int whose top bit may be set; going through uint32_t keeps that sign from
    // filling the upper 32 bits.
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// The first CR or LF in [at, limit), or `limit`, 64 bytes a step; `zero` becomes the first
// zero byte before it (npos: none).
__attribute__((target("avx2"))) size_t wideLineEnd(const char* text, size_t at, size_t limit,
                                                   size_t& zero) {
    zero = npos;
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i nul = _mm256_setzero_si256();
    for (; at + 64 <= limit; at += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 32));
        // Only a block with a byte up to CR (LF and zero lie below it) needs the exact
        // compares; text rarely holds such bytes, so most blocks cost two minimums.
        const __m256i low = _mm256_min_epu8(a, b);
        // A byte equals its minimum with CR only when it is at most 13. A tab passes this test as
        // well; the exact compares below then find nothing and the loop goes on.
        if (!_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(low, cr), low))) continue;
        const __m256i endsA = _mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf));
        const __m256i endsB = _mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf));
        const uint64_t ends = maskBits(endsA, endsB);
        uint64_t zeros = maskBits(_mm256_cmpeq_epi8(a, nul), _mm256_cmpeq_epi8(b, nul));
        // ends & (0 - ends) isolates the lowest set bit, and subtracting one leaves the bits below
        // it: ends at bits 3 and 5 give the mask 0b111.
        if (ends) zeros &= (ends & (0 - ends)) - 1;  // those before the first line end
        if (zeros && zero == npos) zero = at + static_cast<size_t>(__builtin_ctzll(zeros));
        if (ends) return at + static_cast<size_t>(__builtin_ctzll(ends));
    }
    // The last bytes, fewer than 64, go one at a time so that no load reads past `limit`.
    for (; at < limit; ++at) {
        if (text[at] == '\r' || text[at] == '\n') return at;
        if (text[at] == '\0' && zero == npos) zero = at;
    }
    return limit;
}

bool hasWideScan() {
    // The processor is asked once, but the switch is read on every call, so a change takes effect
    // at the next long line.
    static const bool has = __builtin_cpu_supports("avx2");
    return has && wideScanAllowed.load(std::memory_order_relaxed);
}

}  // namespace
#endif

void allowWideLineScan(bool allowed) noexcept {
    wideScanAllowed.store(allowed, std::memory_order_relaxed);
}

Line LineEnds::farLine(size_t lineBegin, size_t at) {
#if defined(SORN_INI_WIDE_SCAN)
    // One pass that finds the line end and whether a zero comes before it.
    if (hasWideScan()) {
        size_t zero = npos;
        const size_t end = wideLineEnd(text_.data(), at, text_.size(), zero);
        // The search restarts at `at`, not after the near bytes already scanned, so the zero-free
        // part covers those too. It replaces the part noted for the previous long line.
        zeroFreeBegin_ = at;
        zeroFreeEnd_ = zero == npos ? end : zero;
        if (end == text_.size()) return Line{lineBegin, text_.size(), text_.size()};
        return lineAt(lineBegin, end);
    }
#endif
    // The remembered LF still serves while `at` lies in [lfFrom_, lf_], or anywhere from lfFrom_
    // on when there is none. Without this, a text with CR line ends would be searched to its end
    // for an LF at every long line.
    if (!lfKnown_ || at < lfFrom_ || (lf_ != npos && lf_ < at)) {
        lf_ = findByte(text_, at, '\n');
        lfFrom_ = at;
        lfKnown_ = true;
    }
    const size_t limit = lf_ == npos ? text_.size() : lf_;
    const void* cr = std::memchr(text_.data() + at, '\r', limit - at);
    // A CR found here lies before the LF and so ends the line; without one the LF does, and npos
    // means that the text itself ends the line.
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - text_.data()) : lf_;
    if (end == npos) return Line{lineBegin, text_.size(), text_.size()};
    return lineAt(lineBegin, end);
}

std::string_view lineEndOf(std::string_view text) {
    size_t end = text.find_first_of("\r\n");
    if (end == npos) return "\n";
    if (text[end] == '\n') return "\n";
    // A CR as the very last byte counts as a line end of its own. The returned views point at
    // literals, so they stay valid after `text` is gone.
    return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace sorn::platform::posix::ini
