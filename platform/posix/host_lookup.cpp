// Host lookup through getaddrinfo; the socket interface needs no start on POSIX.
#include "platform/host_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

namespace sorn::platform {
namespace {

// Tells whether a host name resolves by asking getaddrinfo and dropping the addresses it returns;
// one instance, made on the first call of real(), serves every caller.
class PosixHostLookup final : public HostLookup {
public:
    SysError startSockets() override { return kOk; }
    void stopSockets() override {}

    bool lookUp(const std::string& hostName) override {
        if (hostName.empty()) return false;
        addrinfo hints{};
        // IPv4 and IPv6 answers both count; fixing the socket type avoids one entry per type for
        // each address.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return false;
        const bool any = found != nullptr;
        ::freeaddrinfo(found);
        return any;
    }
};

}  // namespace

HostLookup& HostLookup::real() {
    static PosixHostLookup instance;
    return instance;
}

}  // namespace sorn::platform
