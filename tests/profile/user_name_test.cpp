// The user name of the profile record: the environment's "UserName", else the logon name,
// else empty; at most 50 characters.
#include <gtest/gtest.h>

#include <string>

#include "profile_fixture.h"
#include "sorn/profile.h"

namespace sorn::test {
namespace {

// Drives GetUserInfo() through the inherited fixture, varying the environment variable and the
// faked logon name's outcome.
class UserName : public ProfileFixture {};

TEST_F(UserName, EnvironmentFirstThenLogonNameThenEmpty) {
    struct Case {
        const char* environment;  // nullptr: unset
        bool logonFails;
        std::string expected;
    };
    // The table keeps only a pointer into this string, so it must outlive the loop unchanged.
    const std::string longName(70, 'n');
    const Case cases[] = {
        {"envname", false, "envname"}, {"envname", true, "envname"},
        {"", false, "logon"},          {nullptr, false, "logon"},
        {nullptr, true, ""},           {longName.c_str(), false, std::string(50, 'n')},
    };
    userName.pinned = "logon";
    for (const Case& c : cases) {
        // Case two plants a logon failure; left in place, it could spoil case three, which expects
        // "logon".
        platform::fake::faults().clear();
        if (c.logonFails) platform::fake::faults().fail("GetUserNameA", 1);
        ScopedEnv env("UserName", c.environment);
        const USER_INFO ui = GetUserInfo();
        EXPECT_EQ(std::string(ui.userName), c.expected)
            << (c.environment ? c.environment : "(unset)") << " " << c.logonFails;
        EXPECT_EQ(ui.mask, 0xFFu);
    }
    // The last case planted no fault, so the logon name answers here: its 60 characters are cut to
    // 50, like the environment's 70.
    userName.pinned = std::string(60, 'l');
    ScopedEnv env("UserName", nullptr);
    EXPECT_EQ(std::string(GetUserInfo().userName), std::string(50, 'l'));
}

}  // namespace
}  // namespace sorn::test
