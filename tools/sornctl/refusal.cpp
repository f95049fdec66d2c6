/*
 * Explains a failed store write in words. It first asks the store's structure rule about each
 * text, and when none is refused it falls back to the store not being writable.
 */
#include "refusal.h"

#include <string_view>

#include "platform/profile_rules.h"

namespace sornctl {
namespace {

using sorn::platform::changesStructure;

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The store's own rule decides; the words say which part of it applies.
std::string refusedText(const std::string& section, const std::string& entry,
                        const std::string& value) {
    // Each call varies one text and keeps the other two fixed and plain, so a hit points at that
    // text. The section is tested first and the value last.
    if (changesStructure(section, "k", "")) return "the sub-key holds a line break";
    if (changesStructure("s", entry, "")) {
        if (holdsLineBreak(entry)) return "the entry name holds a line break";
        if (entry.find('=') != std::string::npos) return "the entry name holds \"=\"";
        return "the entry name starts with \"[\" or \";\"";
    }
    if (changesStructure("s", "k", value)) return "the value holds a line break";
    return {};
}

}  // namespace

std::string whyNotStored(const std::string& section, const std::string& entry,
                         const std::string& value) {
    const std::string refused = refusedText(section, entry, value);
    if (!refused.empty())
        return refused + ", which the store refuses: it would change the file's structure";
    return storeNotWritable();
}

}  // namespace sornctl

namespace sornctl {

// With a fixed section and entry, only the value can be named as the cause.
std::string whyNotStored(const std::string& value) {
    return whyNotStored("s", "k", value);
}

}  // namespace sornctl
