/*
 * Asks the shared fault plan before opening, writing or flushing, and returns the planned code
 * without touching the real registry. Closing is the exception, since the real call comes first
 * there. The lock guards only the recorded access rights.
 */
#include "platform/fake/fake_registry.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

SysError FakeRegistry::openKey(RegistryRoot root, const std::string& path, uint32_t access,
                               RegistryKey& key) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Recorded ahead of the fault check, so a refused open is listed too.
        access_.push_back(access);
    }
    if (auto code = faults().check("RegOpenKeyEx")) return *code;
    return Registry::real().openKey(root, path, access, key);
}

SysError FakeRegistry::setStringValue(RegistryKey key, const std::string& name, const char* data,
                                      uint32_t size) {
    // A planned failure writes nothing, so the old value stays.
    if (auto code = faults().check("RegSetValueEx")) return *code;
    return Registry::real().setStringValue(key, name, data, size);
}

SysError FakeRegistry::flushKey(RegistryKey key) {
    if (auto code = faults().check("RegFlushKey")) return *code;
    return Registry::real().flushKey(key);
}

SysError FakeRegistry::closeKey(RegistryKey key) {
    // The real close always runs, so a failed close leaks nothing.
    const SysError real = Registry::real().closeKey(key);
    // A planned code replaces the real result, whatever that was.
    if (auto code = faults().check("RegCloseKey")) return *code;
    return real;
}

std::vector<uint32_t> FakeRegistry::accessRights() const {
    std::lock_guard<std::mutex> hold(lock_);
    return access_;
}

}  // namespace sorn::platform::fake
