#include "core/debug_switches.h"

#include "platform/multibyte.h"

namespace sorn {

bool cacheBustFrom(std::string_view value) {
    return value == "T" || value == "t";
}

LogTargets logTargetsFrom(std::string_view value) {
    LogTargets targets;
    targets.toFile = platform::multibyte().find(value, 'f') != std::string_view::npos;
    targets.toDebugger = platform::multibyte().find(value, 'w') != std::string_view::npos;
    return targets;
}

}  // namespace sorn
