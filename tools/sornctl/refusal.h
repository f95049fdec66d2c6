#pragma once
// Why a store write did not land, in words: which text the store refused and why, or the
// store that cannot be written.
#include <string>

namespace sornctl {

// For a set of `value` as `entry` in `section` that does not read back.
std::string whyNotStored(const std::string& section, const std::string& entry,
                         const std::string& value);

// For a set of `value` under a section and entry of the library's own.
std::string whyNotStored(const std::string& value);

// "the store cannot be written: PATH: CAUSE", naming the file or folder in the way.
std::string storeNotWritable();

}  // namespace sornctl
