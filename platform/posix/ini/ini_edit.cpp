#include "platform/posix/ini/ini_edit.h"

#include <optional>
#include <vector>

#include "platform/posix/ini/ini_document.h"
#include "platform/posix/ini/ini_text.h"

namespace sorn::platform::posix::ini {
namespace {

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// `body` with [begin, end) replaced by `insert`.
std::string splice(std::string_view body, size_t begin, size_t end, std::string_view insert) {
    std::string out;
    out.reserve(body.size() - (end - begin) + insert.size());
    out.append(body.substr(0, begin)).append(insert).append(body.substr(end));
    return out;
}

// Inserts `text` as a line of its own after `line`.
std::string insertAfter(std::string_view body, const Line& line, std::string_view text,
                        std::string_view eol) {
    std::string insert;
    if (line.next == line.end) insert.append(eol);  // the last line had no line end
    insert.append(text).append(eol);
    return splice(body, line.next, line.next, insert);
}

}  // namespace

bool changesStructure(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return true;
    std::string_view name = trimBlanks(key);
    if (name.find('=') != std::string_view::npos) return true;
    return !name.empty() && (name.front() == '[' || name.front() == ';');
}

std::string storedValue(std::string_view value) {
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()) ||
                           isQuote(value.front()) || isQuote(value.back()))) {
        std::string quoted;
        quoted.reserve(value.size() + 2);
        quoted.append(1, '"').append(value).append(1, '"');
        return quoted;
    }
    return std::string(value);
}

EditOutcome setValue(std::string_view body, std::string_view section, std::string_view key,
                     std::string_view value, std::string& out) {
    if (changesStructure(section, key, value)) return EditOutcome::Refused;
    const std::string_view name = trimBlanks(section);
    const std::string_view keyName = trimBlanks(key);
    const std::string_view eol = lineEndOf(body);
    const std::string stored = storedValue(value);
    IniDocument doc(body);

    std::optional<Section> found = doc.findSection(name);
    if (!found) {
        std::string insert;
        if (!body.empty() && body.back() != '\n' && body.back() != '\r') insert.append(eol);
        insert.append(1, '[').append(name).append(1, ']').append(eol);
        insert.append(keyName).append(1, '=').append(stored).append(eol);
        out = splice(body, body.size(), body.size(), insert);
        return EditOutcome::Changed;
    }

    std::optional<Line> lastFilled = found->header;
    std::optional<Entry> match;
    doc.forEachLine(*found, [&](const Entry& entry) {
        if (entry.kind == LineKind::Pair && equalsIgnoringCase(entry.name, keyName)) {
            match = entry;
            return false;
        }
        if (entry.kind != LineKind::Blank) lastFilled = entry.line;
        return true;
    });

    if (match) {  // the key keeps the spelling it has in the file
        std::string line(match->name);
        line.append(1, '=').append(stored);
        const Line& at = match->line;
        if (body.substr(at.begin, at.end - at.begin) == line) return EditOutcome::Unchanged;
        out = splice(body, at.begin, at.end, line);
        return EditOutcome::Changed;
    }

    std::string line(keyName);
    line.append(1, '=').append(stored);
    // The top section is found only when it holds a line, so `lastFilled` is set.
    out = lastFilled ? insertAfter(body, *lastFilled, line, eol)
                     : splice(body, 0, 0, line.append(eol));
    return EditOutcome::Changed;
}

EditOutcome removeSection(std::string_view body, std::string_view section, std::string& out) {
    const std::string_view name = trimBlanks(section);
    IniDocument doc(body);
    struct Range {
        size_t begin, end;
    };
    std::vector<Range> ranges;

    if (name.empty()) {  // the top section counts only when it holds something
        bool filled = false;
        size_t end = doc.forEachLine(Section{std::nullopt, 0}, [&](const Entry& entry) {
            filled = filled || entry.kind != LineKind::Blank;
            return true;
        });
        if (filled) ranges.push_back({0, end});
    }
    size_t from = 0;
    while (std::optional<Section> found = doc.findHeader(name, from)) {
        size_t end = doc.forEachLine(*found, [](const Entry&) { return true; });
        ranges.push_back({found->header->begin, end});
        from = end;
    }
    if (ranges.empty()) return EditOutcome::Unchanged;

    out.clear();
    out.reserve(body.size());
    size_t kept = 0;
    for (const Range& range : ranges) {
        out.append(body.substr(kept, range.begin - kept));
        kept = range.end;
    }
    out.append(body.substr(kept));
    return EditOutcome::Changed;
}

}  // namespace sorn::platform::posix::ini
