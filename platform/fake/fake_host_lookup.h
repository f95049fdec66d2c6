#pragma once
// Host lookup that forwards to the real one unless the fault plan fails "WSAStartup"
// or "gethostbyname"; "WSACleanup" is counted. Names in `resolvable` resolve without
// asking the system.
#include <set>
#include <string>

#include "platform/host_lookup.h"

namespace sorn::platform::fake {

class FakeHostLookup final : public HostLookup {
public:
    SysError startSockets() override;
    void stopSockets() override;
    bool lookUp(const std::string& hostName) override;

    std::set<std::string> resolvable;
};

}  // namespace sorn::platform::fake
