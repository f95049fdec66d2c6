// The INI engine's own refusal rule, as the record writes ask it.
#include "platform/profile_rules.h"

#include "platform/posix/ini/ini_edit.h"

namespace sorn::platform {

bool profileRefuses(std::string_view section, std::string_view key, std::string_view value) {
    return posix::ini::changesStructure(section, key, value);
}

}  // namespace sorn::platform
