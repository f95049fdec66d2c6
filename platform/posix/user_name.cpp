/*
 * Looks up the effective user's name with getpwuid_r, enlarging the buffer while the entry does
 * not fit.
 */
#include "platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sorn::platform {
namespace {

class PosixUserName final : public UserName {
public:
    // The password database's name of the effective user.
    std::string logonName() override {
        const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it has no limit to suggest.
        std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
        passwd entry{};
        passwd* found = nullptr;
        for (;;) {
            const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
            // Doubling from 1024 ends at 1 MiB; a further ERANGE then returns empty.
            if (rc == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (rc != 0 || found == nullptr || entry.pw_name == nullptr) return {};
            // pw_name points into buffer, so the returned string must copy it.
            return entry.pw_name;
        }
    }
};

}  // namespace

UserName& UserName::real() {
    static PosixUserName instance;
    return instance;
}

}  // namespace sorn::platform
