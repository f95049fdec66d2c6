#include "platform/posix/ini/ini_edit.h"

#include <optional>

#include "platform/posix/ini/ini_document.h"
#include "platform/posix/ini/ini_text.h"
#include "platform/profile_rules.h"

namespace sorn::platform::posix::ini {
namespace {

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// The first bytes of the new text, as many as a byte-order mark can have.
std::string frontOf(std::string_view body, const Edit& edit) {
    constexpr size_t kLongestMark = 3;
    std::string front;
    forEachPiece(body, edit, [&front](std::string_view piece) {
        if (front.size() < kLongestMark) front.append(piece.substr(0, kLongestMark - front.size()));
    });
    return front;
}

// Every change ends here. A text whose front would come to read as a byte-order mark
// would be read back in another encoding, by this engine and the system's alike: a blank
// line put before it keeps the text read as it was.
EditOutcome changed(std::string_view body, Edit& edit) {
    if (markedEncoding(body) == Encoding::Bytes &&
        markedEncoding(frontOf(body, edit)) != Encoding::Bytes) {
        const std::string_view eol = lineEndOf(body);
        if (!edit.cuts.empty() && edit.cuts.front().begin == 0) {
            edit.cuts.front().insert.insert(0, eol);
        } else {
            edit.cuts.insert(edit.cuts.begin(), Edit::Cut{0, 0, std::string(eol)});
        }
    }
    return EditOutcome::Changed;
}

// A change that replaces [begin, end) by `insert`.
EditOutcome replaced(std::string_view body, Edit& edit, size_t begin, size_t end,
                     std::string insert) {
    edit.cuts.clear();
    edit.cuts.push_back({begin, end, std::move(insert)});
    return changed(body, edit);
}

// Inserts `text` as a line of its own after `line`.
EditOutcome insertAfter(std::string_view body, Edit& edit, const Line& line, std::string_view text,
                        std::string_view eol) {
    std::string insert;
    if (line.next == line.end) insert.append(eol);  // the last line had no line end
    insert.append(text).append(eol);
    return replaced(body, edit, line.next, line.next, std::move(insert));
}

}  // namespace

std::string applied(std::string_view body, const Edit& edit) {
    std::string out;
    size_t size = body.size();
    for (const Edit::Cut& cut : edit.cuts) size = size - (cut.end - cut.begin) + cut.insert.size();
    out.reserve(size);
    forEachPiece(body, edit, [&out](std::string_view piece) { out.append(piece); });
    return out;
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
                     std::string_view value, Edit& edit) {
    if (platform::changesStructure(section, key, value)) return EditOutcome::Refused;
    const std::string_view name = trimBlanks(section);
    const std::string_view keyName = trimBlanks(key);
    const std::string_view eol = lineEndOf(body);
    IniDocument doc(body);

    std::optional<Section> found = doc.findSection(name);
    if (!found) {
        std::string insert;
        if (!body.empty() && body.back() != '\n' && body.back() != '\r') insert.append(eol);
        insert.append(1, '[').append(name).append(1, ']').append(eol);
        insert.append(keyName).append(1, '=').append(storedValue(value)).append(eol);
        return replaced(body, edit, body.size(), body.size(), std::move(insert));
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
        if (readValue(match->rawValue) == value) return EditOutcome::Unchanged;
        std::string line(match->name);
        line.append(1, '=').append(storedValue(value));
        return replaced(body, edit, match->line.begin, match->line.end, std::move(line));
    }

    std::string line(keyName);
    line.append(1, '=').append(storedValue(value));
    // The top section is found only when it holds a line, so `lastFilled` is set.
    if (lastFilled) return insertAfter(body, edit, *lastFilled, line, eol);
    return replaced(body, edit, 0, 0, line.append(eol));
}

EditOutcome removeKey(std::string_view body, std::string_view section, std::string_view key,
                      Edit& edit) {
    if (platform::changesStructure(section, key, {})) return EditOutcome::Refused;
    const std::string_view keyName = trimBlanks(key);
    IniDocument doc(body);
    edit.cuts.clear();
    auto cutKeys = [&](const Section& found) {
        return doc.forEachLine(found, [&](const Entry& entry) {
            if (entry.kind == LineKind::Pair && equalsIgnoringCase(entry.name, keyName))
                edit.cuts.push_back({entry.line.begin, entry.line.next, {}});
            return true;
        });
    };
    const std::string_view name = trimBlanks(section);
    std::optional<Section> found = doc.findSection(name);
    if (!found) return EditOutcome::Unchanged;
    size_t from = cutKeys(*found);
    // The top section left empty gives way to the first "[]" section: its keys go too.
    while (name.empty() && !found->header) {
        std::optional<Section> next = doc.findHeader(name, from);
        if (!next) break;
        from = cutKeys(*next);
    }
    return edit.cuts.empty() ? EditOutcome::Unchanged : changed(body, edit);
}

EditOutcome removeSection(std::string_view body, std::string_view section, Edit& edit) {
    const std::string_view name = trimBlanks(section);
    IniDocument doc(body);
    edit.cuts.clear();

    if (name.empty()) {  // the top section counts only when it holds something
        bool filled = false;
        size_t end = doc.forEachLine(Section{std::nullopt, 0}, [&](const Entry& entry) {
            filled = filled || entry.kind != LineKind::Blank;
            return true;
        });
        if (filled) edit.cuts.push_back({0, end, {}});
    }
    size_t from = 0;
    while (std::optional<Section> found = doc.findHeader(name, from)) {
        size_t end = doc.forEachLine(*found, [](const Entry&) { return true; });
        edit.cuts.push_back({found->header->begin, end, {}});
        from = end;
    }
    return edit.cuts.empty() ? EditOutcome::Unchanged : changed(body, edit);
}

}  // namespace sorn::platform::posix::ini
