// A lasting lock kept open between takes: let go between them for other processes, never
// shared with a forked child through the descriptor it inherited, and taken anew on the named
// file when a cleaner removed the kept one meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix/lock_file.h"
#include "platform/posix/runtime_dir.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using platform::posix::LockFile;

class KeptLockFile : public ::testing::Test {
protected:
    KeptLockFile() {
        ::mkdir(dir.file("run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
        folder = platform::posix::makeRuntimeDir("locks");
        request.keepOpen = true;
    }
    ~KeptLockFile() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    LockFile::Outcome take(std::optional<LockFile>& lock) {
        return LockFile::acquire(request, 0, lock);
    }

    // What a forked child gets when it tries the lock once, kept open as the parent's, after
    // `before` ran in the parent (the child waits for it).
    template <class Before>
    LockFile::Outcome childTry(Before before) {
        int go[2];
        EXPECT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1) std::_Exit(9);
            std::optional<LockFile> lock;
            std::_Exit(static_cast<int>(take(lock)));
        }
        ::close(go[0]);
        before();
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        return static_cast<LockFile::Outcome>(WEXITSTATUS(status));
    }

    test::TempDir dir;
    std::string folder;
    LockFile::Request request{
        "kept-" + std::to_string(::getpid()) + ".log", {}, LockFile::OnRelease::KeepFile};
};

TEST_F(KeptLockFile, IsLetGoBetweenTakesAndNeverSharedWithAChild) {
    std::optional<LockFile> lock;
    ASSERT_EQ(take(lock), LockFile::Outcome::Acquired);
    lock.reset();  // kept open, unlocked
    // Between takes another process has it.
    EXPECT_EQ(childTry([] {}), LockFile::Outcome::Acquired);
    // The child was forked while the descriptor was kept; the parent takes it, and the child
    // must wait for it like any other process.
    EXPECT_EQ(childTry([&] { ASSERT_EQ(take(lock), LockFile::Outcome::Acquired); }),
              LockFile::Outcome::TimedOut);
    lock.reset();
    EXPECT_EQ(childTry([] {}), LockFile::Outcome::Acquired);
}

TEST_F(KeptLockFile, RemovedWhileKeptIsTakenAnewOnTheNamedFile) {
    std::optional<LockFile> lock;
    ASSERT_EQ(take(lock), LockFile::Outcome::Acquired);
    lock.reset();
    platform::posix::removeUnheldLockFiles(folder);  // a cleaner of another process
    const std::string path = folder + "/" + request.name;
    struct stat info {};
    ASSERT_NE(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(childTry([&] { ASSERT_EQ(take(lock), LockFile::Outcome::Acquired); }),
              LockFile::Outcome::TimedOut);
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    lock.reset();
}

}  // namespace
}  // namespace sorn
