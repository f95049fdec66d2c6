// Host lookup through Windows Sockets 1.1: started and stopped around each probe.
#include "platform/host_lookup.h"

#include <winsock2.h>

namespace sorn::platform {
namespace {

class Win32HostLookup final : public HostLookup {
public:
    SysError startSockets() override {
        WSADATA data{};
        return static_cast<SysError>(::WSAStartup(MAKEWORD(1, 1), &data));
    }

    void stopSockets() override { ::WSACleanup(); }

    bool lookUp(const std::string& hostName) override {
        return !hostName.empty() && ::gethostbyname(hostName.c_str()) != nullptr;
    }
};

}  // namespace

HostLookup& HostLookup::real() {
    static Win32HostLookup instance;
    return instance;
}

}  // namespace sorn::platform
