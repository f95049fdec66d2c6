// The system's profile functions write every text they are given.
#include "platform/profile_rules.h"

namespace sorn::platform {

bool profileRefuses(std::string_view, std::string_view, std::string_view) {
    return false;
}

}  // namespace sorn::platform
