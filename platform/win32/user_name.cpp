// The logon name of the calling user, with room for 127 characters.
#include "platform/user_name.h"

#include <windows.h>

namespace sorn::platform {
namespace {

constexpr DWORD kNameRoom = 128;

class Win32UserName final : public UserName {
public:
    std::string logonName() override {
        char name[kNameRoom] = {};
        DWORD size = kNameRoom;
        if (!::GetUserNameA(name, &size)) return {};
        return name;
    }
};

}  // namespace

UserName& UserName::real() {
    static Win32UserName instance;
    return instance;
}

}  // namespace sorn::platform
