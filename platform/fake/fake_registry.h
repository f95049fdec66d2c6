#pragma once
// A registry that forwards to the real backend unless the fault plan fails the call.
// Call names: RegOpenKeyEx, RegSetValueEx, RegFlushKey, RegCloseKey. The access right
// of every open is recorded.
#include <mutex>
#include <vector>

#include "platform/registry.h"

namespace sorn::platform::fake {

class FakeRegistry final : public Registry {
public:
    SysError openKey(RegistryRoot root, const std::string& path, uint32_t access,
                     RegistryKey& key) override;
    SysError setStringValue(RegistryKey key, const std::string& name, const char* data,
                            uint32_t size) override;
    SysError flushKey(RegistryKey key) override;
    SysError closeKey(RegistryKey key) override;

    // The access rights asked for, one per open, in order.
    std::vector<uint32_t> accessRights() const;

private:
    mutable std::mutex lock_;
    std::vector<uint32_t> access_;
};

}  // namespace sorn::platform::fake
