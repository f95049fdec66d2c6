// A lock whose holder is stuck (a stopped process of the same user): the first taker waits
// its whole time, later takers in the process only try once, and the lock is waited for
// again in full once it has been had.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix/lock_file.h"
#include "platform/posix/lock_wait.h"
#include "platform/posix/runtime_dir.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using platform::posix::LockFile;

// The helper process holding the lock of `name`, started and waited for until it holds it.
pid_t startHolder(const std::string& name) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(SORN_TEST_HELPER_PATH, SORN_TEST_HELPER_PATH, "hold-lock", name.c_str(), "600000",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    char line[16] = {};
    const bool locked = ::read(out[0], line, sizeof line - 1) > 0;  // "locked\n"
    ::close(out[0]);
    return locked ? pid : -1;
}

TEST(StuckHolder, CostsAProcessOneWaitUntilTheLockIsHadAgain) {
    test::TempDir dir;
    ::mkdir(dir.file("run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    const std::string name = "stuck-" + std::to_string(::getpid()) + ".ini";
    const std::string key = platform::posix::makeRuntimeDir("locks") + "/" + name;

    const pid_t holder = startHolder(name);
    ASSERT_GT(holder, 0);
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);
    std::optional<LockFile> lock;
    EXPECT_EQ(LockFile::acquire(name, 50, lock), LockFile::Outcome::TimedOut);
    EXPECT_TRUE(platform::posix::holderStuck(key));
    // A second full wait would keep this test ten minutes.
    EXPECT_EQ(LockFile::acquire(name, 600000, lock), LockFile::Outcome::TimedOut);
    EXPECT_EQ(LockFile::acquire(name, 600000, lock), LockFile::Outcome::TimedOut);

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);  // its lock went with it
    EXPECT_EQ(LockFile::acquire(name, 600000, lock), LockFile::Outcome::Acquired);
    EXPECT_FALSE(platform::posix::holderStuck(key));
    lock.reset();
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace sorn
