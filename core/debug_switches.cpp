/*
 * Turns two text values of the store's debug section into the start-up switches; a missing key
 * reads as empty text and so leaves its switches off.
 */
#include "core/debug_switches.h"

#include <string>

#include "core/sections.h"
#include "platform/multibyte.h"
#include "store/ini.h"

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

DebugSwitches readDebugSwitches(const CIni& ini) {
    const std::string section = sections::withSuffix(sections::kDebug);
    // Has to stay alive until both reads are done; letting it go earlier would lose the guarantee
    // that they see the same load.
    const auto view = ini.HoldView();
    DebugSwitches switches;
    switches.cacheBust = cacheBustFrom(ini.ReadString(section.c_str(), "cachebust", ""));
    switches.logTargets = logTargetsFrom(ini.ReadString(section.c_str(), "logto", ""));
    return switches;
}

}  // namespace sorn
