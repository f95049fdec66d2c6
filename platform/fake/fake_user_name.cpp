/*
 * Asks the fault plan first, so a planned failure wins over a pinned name.
 */
#include "platform/fake/fake_user_name.h"

#include "platform/fake/faults.h"

namespace sorn::platform::fake {

std::string FakeUserName::logonName() {
    if (faults().check("GetUserNameA")) return {};
    return pinned ? *pinned : UserName::real().logonName();
}

}  // namespace sorn::platform::fake
