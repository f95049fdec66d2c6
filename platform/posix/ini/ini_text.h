#pragma once
// The text rules of INI files: encodings, line splitting, trimming and name comparison.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorn::platform::posix::ini {

// How the bytes of a file hold its text; decided by its byte-order mark.
enum class Encoding {
    Bytes,    // no mark: raw bytes of the system code page
    Utf8Bom,  // EF BB BF, then UTF-8
    Utf16Le,  // FF FE, then UTF-16 little endian
    Utf16Be,  // FE FF, then UTF-16 big endian
};

// The text of a file after its byte-order mark, as UTF-8 for UTF-16 files and as the
// file's own bytes otherwise (then a view of them, no copy). The file bytes must outlive it.
class DecodedText {
public:
    explicit DecodedText(std::string_view file);
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;

    Encoding encoding() const { return encoding_; }
    std::string_view body() const { return converted_ ? std::string_view(*converted_) : body_; }

private:
    Encoding encoding_ = Encoding::Bytes;
    std::string_view body_;
    std::optional<std::string> converted_;
};

// The encoding that the front of a file announces by its byte-order mark (Bytes: none).
Encoding markedEncoding(std::string_view file);

// The whole file for `body` in `encoding`, mark included. UTF-16 needs `body` to be UTF-8
// (lone surrogates allowed, as the decoder gives them); nullopt when it is not.
std::optional<std::string> encodeFile(Encoding encoding, std::string_view body);

// Space, tab, vertical tab, form feed and Ctrl-Z: the characters trimmed around names and
// values.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}
inline std::string_view trimLeadingBlanks(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && isBlank(text[b])) ++b;
    return text.substr(b);
}
inline std::string_view trimBlanks(std::string_view text) {
    text = trimLeadingBlanks(text);
    size_t e = text.size();
    while (e > 0 && isBlank(text[e - 1])) --e;
    return text.substr(0, e);
}

// Names compare without regard to case, for ASCII letters only.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// One line of a text: [begin, end) without its line end; `next` starts the following one.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

// The first CR or LF in [from, limit), or `limit`; for the few bytes up to a line's end.
inline size_t nearLineEnd(const char* text, size_t from, size_t limit) {
    size_t at = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= limit; at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (hits) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (at < limit && text[at] != '\r' && text[at] != '\n') ++at;
    return at;
}

// Lets the long-line search use the processor's wide compares where it has them (the
// default), or never: the tests hold both searches to one table.
void allowWideLineScan(bool allowed) noexcept;

// Finds line ends (CR LF, LF, or CR alone). A line costs about its own length: one pass
// finds a long line's end and any zero byte before it where the processor has the wide
// compares; elsewhere the next LF is remembered across queries, and a CR is looked for
// only before it.
class LineEnds {
public:
    explicit LineEnds(std::string_view text) : text_(text) {}
    // The line that holds position `at`, from `lineBegin` (the caller knows where it starts).
    Line lineFrom(size_t lineBegin, size_t at) {
        const size_t near = text_.size() - at > kNear ? at + kNear : text_.size();
        const size_t end = nearLineEnd(text_.data(), at, near);
        return end < near ? lineAt(lineBegin, end) : farLine(lineBegin, at);
    }
    Line lineFrom(size_t lineBegin) { return lineFrom(lineBegin, lineBegin); }

    // Whether `part` of the text is known to hold no zero byte: true inside the part of
    // the last long line that the line-end search looked at, where it looks for zeros too.
    bool knownZeroFree(std::string_view part) const {
        const size_t begin = static_cast<size_t>(part.data() - text_.data());
        return begin >= zeroFreeBegin_ && begin + part.size() <= zeroFreeEnd_;
    }

private:
    static constexpr size_t kNear = 64;

    // `end` holds a CR or LF.
    Line lineAt(size_t lineBegin, size_t end) const {
        size_t next = end + 1;
        if (text_[end] == '\r' && next < text_.size() && text_[next] == '\n') ++next;
        return Line{lineBegin, end, next};
    }
    // A line end beyond the near bytes, by memchr.
    Line farLine(size_t lineBegin, size_t at);

    std::string_view text_;
    // The first LF at or after lfFrom_ (npos: none); known for every query in [lfFrom_, lf_].
    size_t lfFrom_ = 0;
    size_t lf_ = 0;
    bool lfKnown_ = false;
    // A part known to hold no zero byte.
    size_t zeroFreeBegin_ = 0;
    size_t zeroFreeEnd_ = 0;
};

// Walks the lines of a text from a line start. A text ending in a line end has no empty
// line after it. The line ends of 64 bytes are found at once and taken one by one, so a
// short line costs a few instructions; a long one is left to LineEnds.
class LineCursor {
public:
    LineCursor(std::string_view text, LineEnds& ends, size_t from)
        : text_(text), ends_(ends), pos_(from) {}
    bool next(Line& line) {
        if (pos_ >= text_.size()) return false;
        const size_t end = nearEnd();
        if (end == kFar) {
            line = ends_.lineFrom(pos_);
        } else {
            size_t after = end + 1;
            if (end < text_.size() && text_[end] == '\r' && after < text_.size() &&
                text_[after] == '\n') {
                ++after;
            }
            line = Line{pos_, end, end < text_.size() ? after : end};
        }
        pos_ = line.next;
        return true;
    }

private:
    static constexpr size_t kWindow = 64;
    static constexpr int kWindows = 2;  // the bytes looked at here before LineEnds takes over
    static constexpr size_t kFar = static_cast<size_t>(-1);

    // The first CR or LF at or after pos_, the text's size when none is left, or kFar when
    // none is in the windows looked at.
    size_t nearEnd() {
        size_t from = pos_;
        for (int window = 0; window < kWindows; ++window) {
            if (!loaded_ || from < base_ || from - base_ >= kWindow) load(from);
            const uint64_t hits = mask_ & (~uint64_t{0} << (from - base_));
            if (hits) return base_ + static_cast<size_t>(__builtin_ctzll(hits));
            from = base_ + kWindow;
            if (from >= text_.size()) return text_.size();
        }
        return kFar;
    }

    // The line-end bits of the window at `at` (bit i: byte at + i).
    void load(size_t at) {
        base_ = at;
        loaded_ = true;
        mask_ = 0;
        const char* bytes = text_.data() + at;
        const size_t count = text_.size() - at < kWindow ? text_.size() - at : kWindow;
#if defined(__SSE2__)
        if (count == kWindow) {
            const __m128i cr = _mm_set1_epi8('\r');
            const __m128i lf = _mm_set1_epi8('\n');
            for (size_t block = 0; block < kWindow; block += 16) {
                const __m128i data =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + block));
                const int hits = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(data, cr), _mm_cmpeq_epi8(data, lf)));
                mask_ |= uint64_t{static_cast<uint16_t>(hits)} << block;
            }
            return;
        }
#endif
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\r' || bytes[i] == '\n') mask_ |= uint64_t{1} << i;
        }
    }

    std::string_view text_;
    LineEnds& ends_;
    size_t pos_;
    size_t base_ = 0;
    uint64_t mask_ = 0;
    bool loaded_ = false;
};

// The line end that `text` already uses (its first one), or LF when it has none.
std::string_view lineEndOf(std::string_view text);

}  // namespace sorn::platform::posix::ini
