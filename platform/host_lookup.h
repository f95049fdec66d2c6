#pragma once
// Host name lookup for the connectivity probe, inside a start and stop of the socket
// interface (Windows counts these per process; POSIX has nothing to start).
#include <string>

#include "platform/error.h"
#include "platform/seam.h"

namespace sorn::platform {

class HostLookup {
public:
    virtual ~HostLookup() = default;

    // Starts the socket interface (version 1.1); kOk or the system's code.
    virtual SysError startSockets() = 0;
    // Stops it again; only after a start that succeeded.
    virtual void stopSockets() = 0;
    // True when the name resolves to at least one address. Blocks for the lookup.
    virtual bool lookUp(const std::string& hostName) = 0;

    static HostLookup& real();
};

inline HostLookup& hostLookup() {
    return Seam<HostLookup>::get();
}

}  // namespace sorn::platform
