/*
 * Answers lookups over an INI text by scanning it on demand instead of building a table. findValue
 * chains the steps: findSection locates where the section's content begins, findKey walks its
 * lines up to the next header, and valueOf strips the quotes and cuts at a zero byte. nextHeader
 * serves both the search for a named section and the walk over all headers. The list functions
 * visit lines or headers instead and pack what they find into one string, each item closed by a
 * zero byte.
 */
#include "platform/posix/ini/ini_document.h"

#include <cstring>

namespace sorn::platform::posix::ini {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Appends `item` and its zero byte; an empty item would end the list early, so it is left out.
void appendItem(std::string& list, std::string_view item) {
    if (item.empty()) return;
    list.append(item).push_back('\0');
}

}  // namespace

bool IniDocument::nextHeader(size_t from, HeaderHit& hit,
                             std::optional<std::string_view> wanted) const {
    const char* data = body_.data();
    size_t at = from;
    while (at < body_.size()) {
        const void* found = std::memchr(data + at, '[', body_.size() - at);
        if (!found) return false;
        at = static_cast<size_t>(static_cast<const char*>(found) - data);
        // Blanks may stand before the '[', so the walk back decides whether it opens its line: "
        // [net]" does, "x=[net]" does not.
        size_t begin = at;
        while (begin > 0 && isBlank(data[begin - 1])) --begin;
        if (begin > 0 && !isLineEnd(data[begin - 1])) {  // '[' inside a line
            ++at;
            continue;
        }
        if (wanted && !mayBeNamed(at + 1, *wanted)) {  // no later '[' of this line is a header
            ++at;
            continue;
        }
        Line line = ends_.lineFrom(begin, at);
        std::string_view rest = body_.substr(at + 1, line.end - at - 1);
        size_t close = rest.rfind(']');
        if (close == npos) {  // no header; no later '[' of this line starts one
            at = line.next;
            continue;
        }
        hit.line = line;
        hit.name = trimBlanks(rest.substr(0, close));
        return true;
    }
    return false;
}

// A prefix test only, made before the line's end is looked up: for "net" it also lets "[network]"
// through, and findHeader then compares the whole name.
bool IniDocument::mayBeNamed(size_t nameBegin, std::string_view wanted) const {
    return startsWithIgnoringCase(trimLeadingBlanks(body_.substr(nameBegin)), wanted);
}

std::optional<Section> IniDocument::findSection(std::string_view name) const {
    name = trimBlanks(name);
    if (name.empty()) {
        Section top{std::nullopt, 0};
        bool filled = false;
        // The walk stops at the first line that is not blank. When only blank lines precede the
        // first header, `filled` stays false and a "[]" header is searched for instead.
        forEachLine(top, [&](const Entry& entry) {
            filled = entry.kind != LineKind::Blank;
            return !filled;
        });
        if (filled) return top;
    }
    return findHeader(name, 0);
}

std::optional<Section> IniDocument::findHeader(std::string_view name, size_t from) const {
    name = trimBlanks(name);
    HeaderHit hit;
    while (nextHeader(from, hit, name)) {
        if (equalsIgnoringCase(hit.name, name)) return Section{hit.line, hit.line.next};
        from = hit.line.next;
    }
    return std::nullopt;
}

std::optional<Entry> IniDocument::findKey(const Section& section, std::string_view key) const {
    key = trimBlanks(key);
    LineCursor cursor(body_, ends_, section.content);
    Line line;
    while (cursor.next(line)) {
        std::string_view text = trimLeadingBlanks(body_.substr(line.begin, line.end - line.begin));
        // Only a header or a line that starts with the key needs a closer look.
        if (text.empty() || (text.front() != '[' && !startsWithIgnoringCase(text, key))) continue;
        Entry entry = classify(line);
        // A key beyond this header belongs to another section. A '[' line without ']' is no
        // header, so "[a=1" can still match as the pair with key "[a".
        if (entry.kind == LineKind::Header) return std::nullopt;
        if (entry.kind == LineKind::Pair && equalsIgnoringCase(entry.name, key)) return entry;
    }
    return std::nullopt;
}

std::string_view cutAtZero(std::string_view text) {
    const void* zero = std::memchr(text.data(), '\0', text.size());
    return zero ? text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()))
                : text;
}

namespace {

// A value without one pair of matching quotes.
std::string_view unquoted(std::string_view rawValue) {
    // The size check keeps a lone quote as it is, since it would otherwise match itself as both
    // ends.
    if (rawValue.size() >= 2 && (rawValue.front() == '"' || rawValue.front() == '\'') &&
        rawValue.back() == rawValue.front()) {
        rawValue = rawValue.substr(1, rawValue.size() - 2);
    }
    return rawValue;
}

}  // namespace

std::string_view readValue(std::string_view rawValue) {
    // The quotes go first: cutting at a zero byte inside them would lose the closing quote and
    // leave the opening one in the value.
    return cutAtZero(unquoted(rawValue));
}

std::string_view IniDocument::valueOf(std::string_view rawValue) const {
    const std::string_view value = unquoted(rawValue);
    return ends_.knownZeroFree(value) ? value : cutAtZero(value);
}

std::optional<std::string_view> findValue(const IniDocument& doc, std::string_view section,
                                          std::string_view key) {
    std::optional<Section> found = doc.findSection(section);
    if (!found) return std::nullopt;
    std::optional<Entry> entry = doc.findKey(*found, key);
    if (!entry) return std::nullopt;
    // The result is a view into the text `doc` was built over, so that text must outlive it.
    return doc.valueOf(entry->rawValue);
}

void sectionLinesInto(const IniDocument& doc, std::string_view section, std::string& list) {
    std::optional<Section> found = doc.findSection(section);
    if (!found) {
        list.clear();
        return;
    }
    // The list is never longer than the rest of the text and a zero: it is written in
    // place, over what `list` held, then cut to its length.
    const size_t bound = doc.body().size() - found->content + 1;
    // Each item's zero takes the place of its line end, and the extra byte serves a last line
    // without one: "a=1\nb=2" has 7 bytes and packs into 8.
    if (list.size() < bound) list.resize(bound);
    char* const begin = list.data();
    char* out = begin;
    forEachSectionItem(doc, *found, [&out](std::string_view item) {
        // Copied at once, because an item may be a view of a scratch text that the next item
        // overwrites.
        std::memcpy(out, item.data(), item.size());
        out += item.size();
        *out++ = '\0';
    });
    list.resize(static_cast<size_t>(out - begin));
}

std::string sectionLines(const IniDocument& doc, std::string_view section) {
    std::string list;
    sectionLinesInto(doc, section, list);
    return list;
}

std::string keyNames(const IniDocument& doc, std::string_view section) {
    std::string list;
    std::optional<Section> found = doc.findSection(section);
    if (!found) return list;
    doc.forEachLine(*found, [&](const Entry& entry) {
        // Repeated keys are listed each time, though findKey returns only the first; a line such
        // as "=5" has an empty key and adds nothing.
        if (entry.kind == LineKind::Pair && !entry.comment())
            appendItem(list, cutAtZero(entry.name));
        return true;
    });
    return list;
}

std::string sectionNames(const IniDocument& doc) {
    std::string list;
    doc.forEachHeader([&](std::string_view name) { appendItem(list, cutAtZero(name)); });
    return list;
}

}  // namespace sorn::platform::posix::ini
