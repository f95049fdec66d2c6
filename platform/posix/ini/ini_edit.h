#pragma once
// Changes to an INI text that keep every byte they do not need to change. A new line uses
// the line end the text already uses (LF for an empty text).
#include <string>
#include <string_view>

namespace sorn::platform::posix::ini {

enum class EditOutcome {
    Changed,    // `out` holds the new text
    Unchanged,  // the text already says so; nothing to write
    Refused,    // the change would alter the file's structure; nothing to write
};

// True when writing would add lines, sections or keys the caller did not name: a line break
// in any text, or a key that holds '=' or starts with '[' or ';' after trimming.
bool changesStructure(std::string_view section, std::string_view key, std::string_view value);

// The stored form of a value, so that it reads back unchanged: in double quotes when it
// begins or ends with a blank or a quote.
std::string storedValue(std::string_view value);

// Sets `key` of the first section named `section` to `value`: an existing key's line is
// rewritten; a new key goes after the section's last non-blank line; a new section goes
// at the end.
EditOutcome setValue(std::string_view body, std::string_view section, std::string_view key,
                     std::string_view value, std::string& out);

// Removes every section named `section` (header and lines up to the next header).
EditOutcome removeSection(std::string_view body, std::string_view section, std::string& out);

}  // namespace sorn::platform::posix::ini
