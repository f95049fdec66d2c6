#pragma once
// A session bus of its own with the real keyring daemon on it, its login keyring unlocked,
// for the tests that need the Secret Service. Nothing is activated on that bus: a daemon
// that is stopped stays gone. Both processes end with the object.
#include <sys/types.h>

#include <map>
#include <string>

#include "support/temp_dir.h"

namespace sorn::test {

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // False when the bus or the daemon could not start; `failure()` then says why.
    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // The value of DBUS_SESSION_BUS_ADDRESS for a client of this bus.
    const std::string& address() const { return address_; }

    void stopDaemon();    // the keyring is gone; the bus stays
    void pauseDaemon();   // SIGSTOP: the name stays owned, nothing answers
    void resumeDaemon();  // SIGCONT
    // Locks the login keyring (as a screen lock or a timeout does); true when it is locked.
    bool lockLogin();
    // Unlocks it with its password (as a login or the unlock prompt does); true when unlocked.
    bool unlockLogin();

    // Runs `secret-tool arguments` against this keyring with `input` (no single quotes) on
    // its standard input; its standard output, or nothing when it failed.
    std::string secretTool(const std::string& arguments, const std::string& input = {}) const;
    // The protection key the library keeps here, as its hexadecimal text; empty when none.
    std::string storedKey() const;

private:
    pid_t spawn(const char* const* argv, const std::map<std::string, std::string>& env,
                int stdinFd) const;
    std::string run(const std::string& commandLine) const;
    bool waitForLoginKeyring();
    bool loginLocked() const;

    TempDir dir_;
    std::string address_;
    std::string failure_;
    pid_t bus_ = -1;
    pid_t daemon_ = -1;
};

// Skips the test, and says so, when the keyring daemon cannot start on this machine.
#define SORN_REQUIRE_KEYRING(keyring) \
    if (!(keyring).ready()) GTEST_SKIP() << "keyring daemon cannot start: " << (keyring).failure()

}  // namespace sorn::test
