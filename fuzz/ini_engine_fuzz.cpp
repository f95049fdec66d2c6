// The INI engine on arbitrary file bytes and names: reads never crash; a write is refused
// exactly when it would change the structure, and otherwise reads back as written and
// leaves the other keys of the section alone; a removed key or section is gone.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "fuzz/fuzz_input.h"
#include "platform/posix/ini/ini_document.h"
#include "platform/posix/ini/ini_edit.h"
#include "platform/posix/ini/ini_text.h"
#include "platform/profile_rules.h"

namespace {

using namespace sorn::platform::posix::ini;

// Names and values arrive as zero-terminated texts.
std::string cText(sorn::fuzz::FuzzInput& in, size_t maxLength) {
    std::string text = in.text(maxLength);
    return text.substr(0, text.find('\0'));
}

void check(bool condition) {
    if (!condition) std::abort();
}

// The file after a change, read again; nullopt when the encoding cannot hold the text.
std::optional<std::string> rewritten(const DecodedText& before, std::string_view body) {
    std::optional<std::string> file = encodeFile(before.encoding(), body);
    if (!file) return std::nullopt;
    DecodedText again(*file);
    check(again.body() == body);
    return std::string(again.body());
}

}  // namespace

SORN_FUZZ_ENTRY(iniEngineFuzz) {
    using namespace sorn::platform::posix::ini;
    sorn::fuzz::FuzzInput in(data, size);
    const std::string section = cText(in, 16);
    const std::string key = cText(in, 16);
    const std::string value = cText(in, 32);
    const uint8_t action = in.number<uint8_t>();
    const bool remove = (action & 1) != 0;
    const bool removeOneKey = !remove && (action & 2) != 0;
    const std::string file = in.rest();

    DecodedText text(file);
    IniDocument doc(text.body());
    std::optional<std::string_view> before = findValue(doc, section, key);
    const std::string others = keyNames(doc, section);
    sectionLines(doc, section);
    sectionNames(doc);

    Edit edit;
    if (remove) {
        EditOutcome outcome = removeSection(text.body(), section, edit);
        if (outcome == EditOutcome::Unchanged) {
            check(sectionLines(doc, section).empty() && !before);
            return 0;
        }
        std::optional<std::string> body = rewritten(text, applied(text.body(), edit));
        if (!body) return 0;
        IniDocument after(*body);
        check(!after.findSection(section));
        return 0;
    }

    EditOutcome outcome = removeOneKey ? removeKey(text.body(), section, key, edit)
                                       : setValue(text.body(), section, key, value, edit);
    const std::string_view written = removeOneKey ? std::string_view() : std::string_view(value);
    check((outcome == EditOutcome::Refused) == sorn::platform::changesStructure(section, key, written));
    if (outcome == EditOutcome::Refused) return 0;
    if (outcome == EditOutcome::Unchanged) {
        check(removeOneKey ? !before : before && *before == value);
        return 0;
    }
    std::optional<std::string> body = rewritten(text, applied(text.body(), edit));
    if (!body) return 0;
    IniDocument after(*body);
    std::optional<std::string_view> read = findValue(after, section, key);
    check(removeOneKey ? !read : read && *read == value);
    // Every other key of the section keeps what it read before.
    std::string_view wanted = trimBlanks(key);
    for (size_t at = 0; at < others.size();) {
        std::string_view listed(others.data() + at);
        at += listed.size() + 1;
        std::string_view other = trimBlanks(listed);  // a name cut at a zero byte may end in blanks
        if (equalsIgnoringCase(other, wanted)) continue;
        check(findValue(doc, section, other) == findValue(after, section, other));
    }
    return 0;
}
