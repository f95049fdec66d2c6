// The INI engine refuses what would change the file's structure, and nothing else.
#include "platform/profile_rules.h"

namespace sorn::platform {

bool profileRefuses(std::string_view section, std::string_view key, std::string_view value) {
    return changesStructure(section, key, value);
}

}  // namespace sorn::platform
