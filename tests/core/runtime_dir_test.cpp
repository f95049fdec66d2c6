// The runtime folder and its lock files: which folder is taken for each state of
// $XDG_RUNTIME_DIR and why, the repair of a loose folder, and lock files that are removed
// when released (those of temporary files) without two holders ever having the lock at once.
#include "platform/posix/runtime_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "core/app.h"
#include "platform/posix/lock_file.h"
#include "support/needs_root.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using platform::RuntimeFallback;
using platform::posix::LockFile;

// A private XDG_RUNTIME_DIR and XDG_STATE_HOME for each test.
class RuntimeDirTest : public ::testing::Test {
protected:
    RuntimeDirTest() {
        ::mkdir(runtimeRoot().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtimeRoot().c_str(), 1);
        ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    }
    ~RuntimeDirTest() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_STATE_HOME");
    }
    std::string runtimeRoot() const { return dir.file("run"); }
    std::string fallback() const { return dir.file("state/sorn/run"); }

    test::TempDir dir;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct RuntimeCase {
    const char* name;
    void (*prepare)(const std::string& root);  // the folder XDG_RUNTIME_DIR names
    const char* variable;                      // XDG_RUNTIME_DIR: "=" for the root, else as is
    RuntimeFallback why;
    const char* refused;  // relative to the root's folder; "-" for none
};

const RuntimeCase kRuntimeCases[] = {
    {"Usable", [](const std::string&) {}, "=", RuntimeFallback::None, "-"},
    {"Unset", [](const std::string&) {}, nullptr, RuntimeFallback::Unset, "-"},
    {"Relative", [](const std::string&) {}, "run", RuntimeFallback::Unset, "-"},
    {"Missing", [](const std::string& root) { ::rmdir(root.c_str()); }, "=",
     RuntimeFallback::Missing, ""},
    {"RegularFile",
     [](const std::string& root) {
         ::rmdir(root.c_str());
         test::writeFile(root, "x");
     },
     "=", RuntimeFallback::NotAFolder, ""},
    {"WritableByOthers", [](const std::string& root) { ::chmod(root.c_str(), 0777); }, "=",
     RuntimeFallback::NotPrivate, ""},
    {"Link",
     [](const std::string& root) {
         ::rename(root.c_str(), (root + ".real").c_str());
         ::symlink((root + ".real").c_str(), root.c_str());
     },
     "=", RuntimeFallback::NotPrivate, ""},
    {"SornIsAFile", [](const std::string& root) { test::writeFile(root + "/sorn", "x"); }, "=",
     RuntimeFallback::NotAFolder, "/sorn"},
    {"SornIsALink",
     [](const std::string& root) {
         ::mkdir((root + "/elsewhere").c_str(), 0700);
         ::symlink((root + "/elsewhere").c_str(), (root + "/sorn").c_str());
     },
     "=", RuntimeFallback::NotPrivate, "/sorn"},
};

class RuntimeChoice : public RuntimeDirTest, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeChoice, TakesTheFirstUsableFolderAndSaysWhy) {
    const RuntimeCase& c = GetParam();
    c.prepare(runtimeRoot());
    if (!c.variable) ::unsetenv("XDG_RUNTIME_DIR");
    if (c.variable && std::strcmp(c.variable, "=") != 0) ::setenv("XDG_RUNTIME_DIR", c.variable, 1);

    const std::string chosen = platform::posix::makeRuntimeDir("locks");
    const platform::RuntimeNotice notice = platform::posix::runtimeNotice();
    EXPECT_EQ(notice.why, c.why);
    if (c.why == RuntimeFallback::None) {
        EXPECT_EQ(chosen, runtimeRoot() + "/sorn/locks");
        EXPECT_EQ(runtimeNoticeLine(notice), "");
        return;
    }
    EXPECT_EQ(chosen, fallback() + "/locks");
    EXPECT_EQ(notice.used, fallback());
    const std::string refused =
        std::strcmp(c.refused, "-") == 0 ? std::string() : runtimeRoot() + c.refused;
    EXPECT_EQ(notice.refused, refused);
    for (const std::string& made : {dir.file("state/sorn"), fallback(), chosen}) {
        EXPECT_EQ(modeOf(made), 0700u) << made;
    }
    const std::string what = refused.empty() ? "XDG_RUNTIME_DIR" : refused;
    EXPECT_EQ(
        runtimeNoticeLine(notice).rfind("Runtime folder " + fallback() + " in use: " + what, 0), 0u)
        << runtimeNoticeLine(notice);
}

INSTANTIATE_TEST_SUITE_P(States, RuntimeChoice, ::testing::ValuesIn(kRuntimeCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RuntimeNoticeLine, NamesTheFolderInUseAndTheReason) {
    using platform::RuntimeNotice;
    const struct {
        RuntimeNotice notice;
        const char* line;
    } cases[] = {
        {{RuntimeFallback::None, "", "/s/sorn/run", "", 0}, ""},
        {{RuntimeFallback::Unset, "", "/s/sorn/run", "", 0},
         "Runtime folder /s/sorn/run in use: XDG_RUNTIME_DIR is not set"},
        {{RuntimeFallback::Missing, "/r", "/s/sorn/run", "", 0},
         "Runtime folder /s/sorn/run in use: /r is missing"},
        {{RuntimeFallback::NotAFolder, "/r/sorn", "/s/sorn/run", "", 0},
         "Runtime folder /s/sorn/run in use: /r/sorn is not a folder"},
        {{RuntimeFallback::NotPrivate, "/r/sorn", "/s/sorn/run", "", 0},
         "Runtime folder /s/sorn/run in use: /r/sorn is not the user's private folder"},
        {{RuntimeFallback::NotPrivate, "/r/sorn", "", "", 0},
         "No runtime folder: /r/sorn is not the user's private folder; each file is locked on "
         "itself"},
        {{RuntimeFallback::Unset, "", "", "/s/sorn/run", EACCES},
         "No runtime folder: XDG_RUNTIME_DIR is not set and /s/sorn/run cannot be made "
         "(Permission denied); each file is locked on itself"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtimeNoticeLine(c.notice), c.line);
}

// As root: entries of another uid in a loose runtime folder (a socket where the debugger
// output goes, a held lock file) are removed when the folder is set back to 0700.
TEST_F(RuntimeDirTest, RepairOfALooseFolderRemovesForeignEntries) {
    SORN_NEEDS_ROOT("make files of another uid");
    constexpr uid_t kOther = 61234;
    const std::string sorn = runtimeRoot() + "/sorn";
    ASSERT_EQ(::mkdir(sorn.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((sorn + "/locks").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sorn.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((sorn + "/locks").c_str(), 0777), 0);
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = sorn + "/debug.sock";
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::lchown(socketPath.c_str(), kOther, kOther), 0);
    const std::string planted = sorn + "/locks/apps.ini";
    const int held = ::open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(::fchown(held, kOther, kOther), 0);
    test::writeFile(sorn + "/own", "kept");
    // A folder of the other uid's holding a link to a folder of the user's: removed, and
    // nothing is removed through the link.
    test::writeFile(dir.file("precious/file"), "kept");
    ASSERT_EQ(::mkdir((sorn + "/planted").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(dir.file("precious").c_str(), (sorn + "/planted/link").c_str()), 0);
    ASSERT_EQ(::lchown((sorn + "/planted/link").c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown((sorn + "/planted").c_str(), kOther, kOther), 0);

    EXPECT_EQ(platform::posix::makeRuntimeDir("locks"), sorn + "/locks");
    EXPECT_EQ(modeOf(sorn), 0700u);
    EXPECT_EQ(modeOf(sorn + "/locks"), 0700u);
    EXPECT_FALSE(test::exists(socketPath));
    EXPECT_FALSE(test::exists(planted));
    EXPECT_TRUE(test::exists(sorn + "/own"));
    EXPECT_FALSE(test::exists(sorn + "/planted"));
    EXPECT_EQ(test::readFile(dir.file("precious/file")), "kept");
    std::optional<LockFile> lock;
    EXPECT_EQ(LockFile::acquire("apps.ini", 0, lock), LockFile::Outcome::Acquired);
    ::close(held);
    ::close(socket);
}

// The lock file `name` in `locks` is taken as a regular file of the user's own.
void expectOwnLockFileTaken(const std::string& locks, const std::string& name) {
    std::optional<LockFile> lock;
    EXPECT_EQ(LockFile::acquire(name, 0, lock), LockFile::Outcome::Acquired) << name;
    struct stat info {};
    ASSERT_EQ(::lstat((locks + "/" + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// What sits where a lock file belongs (a link, an empty folder) is replaced by a lock file of
// the user's own, and nothing is done through it.
TEST_F(RuntimeDirTest, WhatSitsWhereALockFileBelongsIsReplacedNotUsed) {
    const std::string locks = platform::posix::makeRuntimeDir("locks");
    ASSERT_FALSE(locks.empty());
    const std::string notes = dir.file("notes.txt");
    test::writeFile(notes, "notes\n");
    ASSERT_EQ(::symlink(notes.c_str(), (locks + "/linked").c_str()), 0);
    ASSERT_EQ(::mkdir((locks + "/folder").c_str(), 0700), 0);
    for (const char* name : {"linked", "folder"}) expectOwnLockFileTaken(locks, name);
    EXPECT_EQ(test::readFile(notes), "notes\n");
}

TEST_F(RuntimeDirTest, HeldLockFileOfAnotherOwnerIsReplacedNotUsed) {
    SORN_NEEDS_ROOT("make files of another uid");
    const std::string locks = platform::posix::makeRuntimeDir("locks");
    ASSERT_FALSE(locks.empty());
    const int held = ::open((locks + "/foreign").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(::fchown(held, 61234, 61234), 0);
    expectOwnLockFileTaken(locks, "foreign");
    ::close(held);
}

TEST_F(RuntimeDirTest, LockFilesOfTemporaryFilesAreRemovedWhenReleased) {
    const std::string locks = platform::posix::makeRuntimeDir("locks");
    for (int i = 0; i < 1000; ++i) {
        std::optional<LockFile> lock;
        ASSERT_EQ(LockFile::acquire("tmp" + std::to_string(i) + ".tmp", 0, lock, nullptr,
                                    LockFile::OnRelease::RemoveFile),
                  LockFile::Outcome::Acquired);
    }
    EXPECT_TRUE(std::filesystem::is_empty(locks));
}

// Lock files left by takers that were killed are removed; one that is held stays.
TEST_F(RuntimeDirTest, UnheldLockFilesAreRemovedAndHeldOnesStay) {
    const std::string locks = platform::posix::makeRuntimeDir("locks");
    for (const char* name : {"stale.tmp", "apps.ini", "held.tmp"}) {
        const int fd = ::open((locks + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const int holder = ::open((locks + "/held.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    platform::posix::removeUnheldLockFiles(locks);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(locks))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"held.tmp"});
    ::close(holder);
}

// Removal on release must not let a waiter lock a file that is no longer the one named
// while a newcomer locks the new one: at most one holder at any moment.
TEST_F(RuntimeDirTest, RemovalOnReleaseNeverLetsTwoHoldersIn) {
    platform::posix::makeRuntimeDir("locks");
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::optional<LockFile> lock;
                // Half the takers remove the file on release, half keep it.
                const auto onRelease =
                    t % 2 ? LockFile::OnRelease::RemoveFile : LockFile::OnRelease::KeepFile;
                if (LockFile::acquire("shared.tmp", 10000, lock, nullptr, onRelease) !=
                    LockFile::Outcome::Acquired) {
                    ++failures;
                    continue;
                }
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

// The lock folder removed between its check and the lock (a cleaner of the runtime folder):
// made anew, and the lock is had.
TEST_F(RuntimeDirTest, LockFolderRemovedAfterItsCheckIsMadeAnew) {
    const std::string locks = platform::posix::makeRuntimeDir("locks");
    ASSERT_FALSE(locks.empty());
    std::filesystem::remove_all(locks);
    std::optional<LockFile> lock;
    EXPECT_EQ(LockFile::acquire("apps.ini", 0, lock), LockFile::Outcome::Acquired);
    EXPECT_TRUE(test::exists(locks + "/apps.ini"));
    EXPECT_EQ(modeOf(locks), 0700u);
}

// Another user's folder named by XDG_RUNTIME_DIR (as after `sudo -E` or `su` keeps the
// variable) is never used: nothing is made in it, and the notice says why.
TEST_F(RuntimeDirTest, RuntimeFolderOfAnotherUserIsNeverUsed) {
    SORN_NEEDS_ROOT("a runtime folder that another real uid made");
    const uid_t other = test::unusedIds(1).at(0);
    const std::string shared = dir.file("shared");
    const std::string theirs = shared + "/their-run";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_TRUE(test::runAs(other, [&] { ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0); }));
    ::setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);

    EXPECT_EQ(platform::posix::makeRuntimeDir("locks"), fallback() + "/locks");
    const platform::RuntimeNotice notice = platform::posix::runtimeNotice();
    EXPECT_EQ(notice.why, RuntimeFallback::NotPrivate);
    EXPECT_EQ(notice.refused, theirs);
    EXPECT_TRUE(std::filesystem::is_empty(theirs));
}

// An entry of another user inside the user's private folder, where its sub-folder belongs
// (left by a process of another uid, a `sudo` run): removed with what it holds, and the
// sub-folder made the user's own.
TEST_F(RuntimeDirTest, EntryOfAnotherUserInThePrivateFolderIsReplaced) {
    SORN_NEEDS_ROOT("an entry that another real uid owns");
    const uid_t other = test::unusedIds(1).at(0);
    const std::string sorn = runtimeRoot() + "/sorn";
    ASSERT_EQ(::mkdir(sorn.c_str(), 0700), 0);
    test::writeFile(sorn + "/locks/apps.ini", "theirs");
    test::giveTree(sorn + "/locks", other);

    EXPECT_EQ(platform::posix::makeRuntimeDir("locks"), sorn + "/locks");
    struct stat info {};
    ASSERT_EQ(::lstat((sorn + "/locks").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(test::exists(sorn + "/locks/apps.ini"));
}

// Without a runtime folder a lock that names its file is taken on the file itself: made
// when missing, exclusive against every other taker, and never through a link.
TEST_F(RuntimeDirTest, WithoutARuntimeFolderTheGuardedFileIsLocked) {
    ::unsetenv("XDG_RUNTIME_DIR");
    test::writeFile(dir.file("state"), "not a folder");  // no state folder either
    EXPECT_EQ(platform::posix::makeRuntimeDir("locks"), "");
    const std::string guarded = dir.file("apps.ini");
    std::optional<LockFile> held;
    ASSERT_EQ(LockFile::acquire({"apps.ini", guarded}, 0, held), LockFile::Outcome::Acquired);
    EXPECT_EQ(modeOf(guarded), 0600u);
    std::optional<LockFile> second;
    EXPECT_EQ(LockFile::acquire({"apps.ini", guarded}, 0, second), LockFile::Outcome::TimedOut);
    EXPECT_EQ(LockFile::acquire("apps.ini", 0, second), LockFile::Outcome::Failed);
    held.reset();
    EXPECT_EQ(LockFile::acquire({"apps.ini", guarded}, 0, second), LockFile::Outcome::Acquired);
    second.reset();
    EXPECT_EQ(test::readFile(guarded), "");

    const std::string notes = dir.file("notes.txt");
    test::writeFile(notes, "notes\n");
    ASSERT_EQ(::symlink(notes.c_str(), dir.file("linked.ini").c_str()), 0);
    uint32_t error = 0;
    EXPECT_EQ(LockFile::acquire({"linked.ini", dir.file("linked.ini")}, 0, held, &error),
              LockFile::Outcome::Failed);
    EXPECT_EQ(error, static_cast<uint32_t>(ELOOP));
    EXPECT_EQ(test::readFile(notes), "notes\n");
}

}  // namespace
}  // namespace sorn
