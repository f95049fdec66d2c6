#pragma once
// Unit-test fixture of the profile exports: the fake protection and user name installed,
// the fault plan cleared, the key and the store in a temporary folder of their own, and no
// session bus (so the key file is the key in force).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/app.h"
#include "platform/fake/fake_protection.h"
#include "platform/fake/fake_user_name.h"
#include "platform/fake/faults.h"
#include "support/temp_dir.h"

namespace sorn::test {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProfileFixture : public ::testing::Test {
protected:
    ProfileFixture()
        : dataHome_("XDG_DATA_HOME", (dir.path() + "/data").c_str()),
          noBus_("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "/no-bus").c_str()),
          protectionSeam_(protection),
          userNameSeam_(userName),
          storePath_(theApp().m_iniPath) {
        platform::fake::faults().clear();
        writeFile(storePath(), "");
        theApp().m_iniPath = storePath();
    }
    ~ProfileFixture() override {
        platform::fake::faults().clear();
        theApp().m_iniPath = storePath_;
    }

    std::string storePath() const { return dir.path() + "/store/apps.ini"; }
    std::string keyFile() const { return dir.path() + "/data/sorn/key"; }

    TempDir dir;
    platform::fake::FakeProtection protection;
    platform::fake::FakeUserName userName;

private:
    ScopedEnv dataHome_;
    ScopedEnv noBus_;  // a session bus that is not there, so no keyring: the key file is in force
    platform::ScopedSeam<platform::Protection> protectionSeam_;
    platform::ScopedSeam<platform::UserName> userNameSeam_;
    std::string storePath_;
};

}  // namespace sorn::test
