#pragma once
// CRegistryAccess: the per-call writer of one string value below the current user's root.
// A key is chosen first (opened with full access to prove it is there), then each value
// write opens it anew for writing, sets, optionally flushes, and closes.
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace sorn {

class CRegistryAccess {
public:
    // True for an empty path (nothing changes) or when the key opens with full access; then
    // the key is remembered. On failure the previous key stays.
    bool SelectKey(const std::string& keyPath);
    // Sets `name` of the chosen key to `text` as a string value; false, writing nothing,
    // for a text over 254 characters or when the key cannot be opened for writing.
    bool SetStringValue(const std::string& name, const std::string& text);

    int32_t m_lastResult = 0;  // status of the last SelectKey open
    platform::RegistryRoot m_rootKey = platform::RegistryRoot::CurrentUser;
    int32_t m_noFlush = 1;  // 0: every key is flushed before it is closed
    std::string m_keyPath;  // the key of the last successful SelectKey
};

}  // namespace sorn
