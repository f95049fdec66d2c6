#pragma once
// The parsed view of an INI text, read by the rules of the profile functions: a header
// runs from '[' to the last ']' on its line; a line splits at its first '='; the first of
// duplicate sections and of duplicate keys wins. Lookups walk the text lazily and allocate
// nothing; the line ends found are shared by every lookup of one document.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/ini/ini_text.h"

namespace sorn::platform::posix::ini {

// The text up to its first zero byte.
std::string_view cutAtZero(std::string_view text);

enum class LineKind {
    Blank,   // nothing but blanks
    Header,  // '[' name ']' (text after the last ']' ignored)
    Pair,    // key '=' value
    Text,    // anything else: no key, yet listed by the section call
};

// One line with its parts, all trimmed of blanks.
struct Entry {
    LineKind kind = LineKind::Blank;
    Line line;
    std::string_view text;      // the whole line
    std::string_view name;      // Header: the section name; Pair: the key
    std::string_view rawValue;  // Pair: the value with its quotes

    // A line starting with ';' is left out of lists, yet found by a direct look-up.
    bool comment() const { return !text.empty() && text.front() == ';'; }
};

// Where a section is: its header line (none for the unnamed top section) and its first line.
struct Section {
    std::optional<Line> header;
    size_t content = 0;
};

class IniDocument {
public:
    explicit IniDocument(std::string_view body) : body_(body), ends_(body) {}
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;
    std::string_view body() const { return body_; }

    Entry classify(const Line& line) const {
        Entry entry;
        entry.line = line;
        entry.text = trimBlanks(body_.substr(line.begin, line.end - line.begin));
        const std::string_view text = entry.text;
        if (text.empty()) return entry;
        if (text.front() == '[') {
            size_t close = text.rfind(']');
            if (close != std::string_view::npos) {
                entry.kind = LineKind::Header;
                entry.name = trimBlanks(text.substr(1, close - 1));
                return entry;
            }
        }
        const size_t equals = findEquals(text);
        if (equals == std::string_view::npos) {
            entry.kind = LineKind::Text;
            return entry;
        }
        entry.kind = LineKind::Pair;
        entry.name = trimBlanks(text.substr(0, equals));
        entry.rawValue = trimBlanks(text.substr(equals + 1));
        return entry;
    }

    // The first section named `name` (trimmed here). The lines before the first header
    // are the first section with the empty name when any of them is not blank.
    std::optional<Section> findSection(std::string_view name) const;
    // The first header named `name` whose line starts at or after `from` (a line start).
    std::optional<Section> findHeader(std::string_view name, size_t from) const;

    // The first pair of `section` whose key is `key` (trimmed here).
    std::optional<Entry> findKey(const Section& section, std::string_view key) const;

    // Calls visit(const Entry&) for each line of the section (blank ones too) until
    // visit returns false; returns where the section ends (its next header or the end).
    template <class Visit>
    size_t forEachLine(const Section& section, Visit&& visit) const {
        LineCursor cursor(body_, ends_, section.content);
        Line line;
        while (cursor.next(line)) {
            Entry entry = classify(line);
            if (entry.kind == LineKind::Header) return line.begin;
            if (!visit(entry)) return line.next;
        }
        return body_.size();
    }

    // What a read gives for a stored value of this text (see readValue).
    std::string_view valueOf(std::string_view rawValue) const;

    // Whether the text holds a zero byte anywhere (which cuts the line it is in).
    bool holdsZero() const {
        if (!zeroKnown_) holdsZero_ = cutAtZero(body_).size() != body_.size(), zeroKnown_ = true;
        return holdsZero_;
    }

    // Calls visit(std::string_view name) for each header, duplicates included.
    template <class Visit>
    void forEachHeader(Visit&& visit) const {
        size_t from = 0;
        HeaderHit hit;
        while (nextHeader(from, hit)) {
            visit(hit.name);
            from = hit.line.next;
        }
    }

private:
    // The first '=' of `text`, a part of the body: a key's bytes 16 at a time, where they
    // can be loaded so, then memchr for the rest.
    size_t findEquals(std::string_view text) const {
#if defined(__SSE2__)
        constexpr size_t kBlock = 16;
        if (body_.data() + body_.size() - text.data() >= static_cast<std::ptrdiff_t>(kBlock)) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
            unsigned hits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('='))));
            if (text.size() < kBlock) hits &= (1u << text.size()) - 1;
            if (hits) return static_cast<size_t>(__builtin_ctz(hits));
            return text.size() <= kBlock ? std::string_view::npos : text.find('=', kBlock);
        }
#endif
        return text.find('=');
    }

    struct HeaderHit {
        Line line;
        std::string_view name;
    };
    // The first header line that starts at or after the line start `from`; with `wanted`,
    // headers that cannot bear that name are passed over unparsed.
    bool nextHeader(size_t from, HeaderHit& hit,
                    std::optional<std::string_view> wanted = std::nullopt) const;
    // Whether a header name starting at `nameBegin` can be `wanted` (trimmed).
    bool mayBeNamed(size_t nameBegin, std::string_view wanted) const;

    std::string_view body_;
    mutable LineEnds ends_;
    mutable bool zeroKnown_ = false;
    mutable bool holdsZero_ = false;
};

// What a read gives for a stored value: one pair of matching quotes removed, the text cut
// at a zero byte.
std::string_view readValue(std::string_view rawValue);

// The value of `key` in `section`, when both exist.
std::optional<std::string_view> findValue(const IniDocument& doc, std::string_view section,
                                          std::string_view key);

// Calls visit(std::string_view) for each item of the packed list of the section's lines
// (see sectionLines), without its zero byte. An item is a view of the text, or of a scratch
// text that lives until the next item.
template <class Visit>
void forEachSectionItem(const IniDocument& doc, const Section& section, Visit&& visit) {
    const bool zeros = doc.holdsZero();
    std::string item;
    auto add = [&](std::string_view text) {  // an empty item would end the list early
        if (zeros) text = cutAtZero(text);
        if (!text.empty()) visit(text);
    };
    doc.forEachLine(section, [&](const Entry& entry) {
        if (entry.kind == LineKind::Blank || entry.comment()) return true;
        if (entry.kind != LineKind::Pair ||
            entry.name.size() + 1 + entry.rawValue.size() == entry.text.size()) {
            add(entry.text);  // no blanks around '=': the line is the item
        } else {
            item.assign(entry.name).push_back('=');
            add(item.append(entry.rawValue));
        }
        return true;
    });
}

// Packed lists, each item followed by a zero byte (the list's final zero not included):
// the section's lines as key=value (blank and ';' lines left out), its keys, the headers.
std::string sectionLines(const IniDocument& doc, std::string_view section);
// sectionLines into `list`, which keeps its capacity for the next.
void sectionLinesInto(const IniDocument& doc, std::string_view section, std::string& list);
std::string keyNames(const IniDocument& doc, std::string_view section);
std::string sectionNames(const IniDocument& doc);

}  // namespace sorn::platform::posix::ini
