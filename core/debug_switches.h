#pragma once
// The two switches of the store's debug section.
#include <string_view>

namespace sorn {

class CIni;

// "cachebust": on exactly for the whole value "T", either case.
bool cacheBustFrom(std::string_view value);

struct LogTargets {
    bool toFile = false;      // a lower-case "f" anywhere
    bool toDebugger = false;  // a lower-case "w" anywhere
};

// "logto": a set of letters, case-sensitive, in any order among other characters.
LogTargets logTargetsFrom(std::string_view value);

struct DebugSwitches {
    bool cacheBust = false;
    LogTargets logTargets;
};

// The start-up read of the debug section: both keys, empty by default, from one loaded
// view of the store.
DebugSwitches readDebugSwitches(const CIni& ini);

}  // namespace sorn
