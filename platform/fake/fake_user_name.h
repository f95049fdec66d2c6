#pragma once
// A user name that forwards to the real backend, can be pinned, and fails the call
// GetUserNameA (an empty name) on demand.
#include <optional>

#include "platform/user_name.h"

namespace sorn::platform::fake {

class FakeUserName final : public UserName {
public:
    std::string logonName() override;

    std::optional<std::string> pinned;
};

}  // namespace sorn::platform::fake
