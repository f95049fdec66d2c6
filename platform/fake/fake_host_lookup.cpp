/*
 * Asks the fault plan first in each call, then forwards to the real host lookup.
 */
#include "platform/fake/fake_host_lookup.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

SysError FakeHostLookup::startSockets() {
    if (const auto code = faults().check("WSAStartup")) return *code;
    return HostLookup::real().startSockets();
}

void FakeHostLookup::stopSockets() {
    // The plan's answer is ignored: cleanup returns nothing, and the real one must run regardless.
    faults().check("WSACleanup");
    HostLookup::real().stopSockets();
}

bool FakeHostLookup::lookUp(const std::string& hostName) {
    if (faults().check("gethostbyname")) return false;
    // Checked after the plan, so a planned fault fails even a listed name.
    if (resolvable.count(hostName)) return true;
    return HostLookup::real().lookUp(hostName);
}

}  // namespace sorn::platform::fake
