/*
 * Writes short string values under one remembered registry key. SelectKey proves that a path opens
 * and keeps it in m_keyPath, which SetStringValue reads, so the selection comes first. No key
 * handle outlives a call; only the path, the root and the flush switch carry over. A failed write
 * shows in the return value alone, as m_lastResult belongs to SelectKey.
 */
#include "store/registry_access.h"

#include <cstring>

namespace sorn {
namespace {

// The work buffer of a value's text: 254 characters and the terminator fit, 255 do not.
constexpr size_t kValueBufferSize = 256;
constexpr size_t kValueTextLimit = 254;

}  // namespace

bool CRegistryAccess::SelectKey(const std::string& keyPath) {
    if (keyPath.empty()) return true;
    platform::Registry& registry = platform::registry();
    platform::RegistryKey key{};
    const platform::SysError status =
        registry.openKey(m_rootKey, keyPath, platform::kKeyAllAccess, key);
    m_lastResult = static_cast<int32_t>(status);
    if (status != platform::kOk) return false;
    m_keyPath = keyPath;
    if (m_noFlush == 0) registry.flushKey(key);
    registry.closeKey(key);
    return true;
}

bool CRegistryAccess::SetStringValue(const std::string& name, const std::string& text) {
    if (text.size() > kValueTextLimit) return false;
    char data[kValueBufferSize] = {};
    std::memcpy(data, text.data(), text.size());

    platform::Registry& registry = platform::registry();
    platform::RegistryKey key{};
    if (registry.openKey(m_rootKey, m_keyPath, platform::kKeyWrite, key) != platform::kOk) {
        return false;
    }
    // The size counts the terminator, so "abc" passes 4 bytes and an empty text 1.
    const bool set = registry.setStringValue(
                         key, name, data, static_cast<uint32_t>(text.size() + 1)) == platform::kOk;
    if (m_noFlush == 0) registry.flushKey(key);
    registry.closeKey(key);
    return set;
}

}  // namespace sorn
