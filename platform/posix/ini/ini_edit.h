#pragma once
// Changes to an INI text that keep every byte they do not need to change. A new line uses
// the line end the text already uses (LF for an empty text). A change is given as the cuts
// it makes in the old text, so that a large file is written out without a second copy.
// A change never makes the front of a text read as a byte-order mark that was not there
// (that would change how the whole file decodes): a blank line goes before it then.
#include <string>
#include <string_view>
#include <vector>

namespace sorn::platform::posix::ini {

enum class EditOutcome {
    Changed,    // `edit` holds the change
    Unchanged,  // the text already says so; nothing to write
    Refused,    // the change would alter the file's structure; nothing to write
};

// The new text as the old one with ranges replaced: each cut replaces [begin, end) of the
// old text by `insert`; cuts are in ascending order and do not overlap.
struct Edit {
    struct Cut {
        size_t begin = 0;
        size_t end = 0;
        std::string insert;
    };
    std::vector<Cut> cuts;
};

// Calls emit(std::string_view) with the pieces of the new text, in order.
template <class Emit>
void forEachPiece(std::string_view body, const Edit& edit, Emit&& emit) {
    size_t kept = 0;
    for (const Edit::Cut& cut : edit.cuts) {
        if (cut.begin > kept) emit(body.substr(kept, cut.begin - kept));
        if (!cut.insert.empty()) emit(std::string_view(cut.insert));
        kept = cut.end;
    }
    if (kept < body.size()) emit(body.substr(kept));
}

// The new text whole.
std::string applied(std::string_view body, const Edit& edit);

// The stored form of a value, so that it reads back unchanged: in double quotes when it
// begins or ends with a blank or a quote.
std::string storedValue(std::string_view value);

// Sets `key` of the first section named `section` to `value`: an existing key's line is
// rewritten unless it already reads as `value`; a new key goes after the section's last
// non-blank line; a new section goes at the end.
EditOutcome setValue(std::string_view body, std::string_view section, std::string_view key,
                     std::string_view value, Edit& edit);

// Removes every line of `key` in the first section named `section` (for the top section,
// in the "[]" sections too), so that no older copy of the key shows up.
EditOutcome removeKey(std::string_view body, std::string_view section, std::string_view key,
                      Edit& edit);

// Removes every section named `section` (header and lines up to the next header).
EditOutcome removeSection(std::string_view body, std::string_view section, Edit& edit);

}  // namespace sorn::platform::posix::ini
