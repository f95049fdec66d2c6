/*
 * Builds section names by plain joining, so a suffix must bring its own backslash.
 */
#include "core/sections.h"

namespace sorn::sections {

std::string withSuffix(std::string_view suffix) {
    std::string name;
    name.reserve(kBase.size() + suffix.size());
    name.append(kBase).append(suffix);
    return name;
}

std::string appData(const char* subKey) {
    if (subKey == nullptr || subKey[0] == '\0') return std::string(kBase);
    return appDataForDelete(subKey);
}

std::string appDataForDelete(const char* subKey) {
    std::string name = withSuffix("\\");
    // A null key adds nothing and gives "base\", the same as an empty key.
    if (subKey) name.append(subKey);
    return name;
}

}  // namespace sorn::sections
