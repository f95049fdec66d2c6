#pragma once
// The logon name of the user the process runs as.
#include <string>

#include "platform/seam.h"

namespace sorn::platform {

class UserName {
public:
    virtual ~UserName() = default;

    // The logon name of the calling (effective) user; empty when the system has none.
    virtual std::string logonName() = 0;

    static UserName& real();
};

inline UserName& userName() {
    return Seam<UserName>::get();
}

}  // namespace sorn::platform
