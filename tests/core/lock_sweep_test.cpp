// The set-up of the runtime folder and of a lock, swept: each call of the file layer fails
// once in turn, from a fresh folder, a loose one, one with a file where the lock folder
// belongs, another user's lock folder, and no runtime folder at all. Every failure is
// reported (an errno, never a silent empty answer), nothing waits, and no descriptor stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fake/posix/fake_file_system.h"
#include "platform/posix/lock_file.h"
#include "platform/posix/runtime_dir.h"
#include "support/needs_root.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using platform::posix::LockFile;

// The count includes the descriptor that the directory walk itself has open. It is there in both
// counts the test compares, so it cancels out.
size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

struct SetUpCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool needsRoot;
    // Puts the state in place under `root` (XDG_RUNTIME_DIR) and `state` (XDG_STATE_HOME).
    void (*prepare)(const std::string& root, const std::string& state);
};

// The lambdas capture nothing, which lets them convert to the plain function pointer of SetUpCase;
// what they need comes in as root and state.
const SetUpCase kSetUps[] = {
    {"Fresh", false, [](const std::string&, const std::string&) {}},
    {"LooseFolders", false,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/sorn/locks");
         test::writeFile(root + "/sorn/locks/stale.tmp", "");
         ::chmod((root + "/sorn").c_str(), 0755);
         ::chmod((root + "/sorn/locks").c_str(), 0755);
     }},
    {"FileWhereTheLockFolderBelongs", false,
     [](const std::string& root, const std::string&) {
         std::filesystem::create_directories(root + "/sorn");
         ::chmod((root + "/sorn").c_str(), 0700);
         test::writeFile(root + "/sorn/locks", "x");
     }},
    {"LockFolderOfAnotherUser", true,
     [](const std::string& root, const std::string&) {
         // The inner folder and its file keep the lock folder from being empty, so a plain rmdir
         // of it would fail.
         std::filesystem::create_directories(root + "/sorn/locks/inner");
         ::chmod((root + "/sorn").c_str(), 0700);
         test::writeFile(root + "/sorn/locks/inner/apps.ini", "");
         test::giveTree(root + "/sorn/locks", test::unusedIds(1).at(0));
     }},
    {"NoRuntimeFolder", false,
     [](const std::string&, const std::string& state) {
         ::unsetenv("XDG_RUNTIME_DIR");
         // With a plain file at the state path, no folder can be made below it either.
         test::writeFile(state, "not a folder");
     }},
};

class LockSetUpSweep : public ::testing::TestWithParam<SetUpCase> {
protected:
    // The environment belongs to the whole process, so both variables are removed here to keep
    // them from later tests.
    ~LockSetUpSweep() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_STATE_HOME");
    }
};

// Round n fails the n-th call, and the first round that ends without reaching its fault stops the
// sweep. If a set-up made 12 calls, rounds 1 to 12 would count as faults and round 13 would be the
// clean run.
TEST_P(LockSetUpSweep, ReportsEveryFailureAndLeavesNoDescriptor) {
    if (GetParam().needsRoot) SORN_NEEDS_ROOT("another uid");
    test::TempDir dir;
    platform::fake::FakeFileSystem layer;
    const platform::ScopedSeam<platform::posix::FileSystem> seam(layer);
    int faults = 0;
    for (int n = 1; n < 500; ++n) {
        // Every round gets its own folders, so what a failed round leaves behind cannot change the
        // calls of the next.
        const std::string run = dir.file("run" + std::to_string(n));
        const std::string root = run + "/runtime";
        const std::string state = run + "/state";
        std::filesystem::create_directories(root);
        ::chmod(root.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        GetParam().prepare(root, state);
        const std::string guarded = run + "/apps.ini";
        const size_t descriptors = openDescriptors();

        // Armed only after the case is prepared and the descriptors are counted, so the fault
        // falls on the code under test.
        layer.failCall(n, EIO);
        uint32_t code = 0;
        const std::string folder = platform::posix::makeRuntimeDir("locks", &code);
        if (folder.empty()) {
            EXPECT_NE(code, 0u) << "call " << n;
        } else {
            // The clean-up runs with the fault still armed, which puts its calls into the sweep
            // too.
            platform::posix::removeUnheldLockFiles(folder);
        }
        std::optional<LockFile> lock;
        uint32_t error = 0;
        // The lock is tried even when makeRuntimeDir failed, and does not use its result. With a
        // wait of 0, TimedOut would mean that a failed call was taken for a busy lock.
        const LockFile::Outcome outcome = LockFile::acquire({"apps.ini", guarded}, 0, lock, &error);
        EXPECT_NE(outcome, LockFile::Outcome::TimedOut) << "call " << n;  // no one holds it
        if (outcome == LockFile::Outcome::Failed) {
            EXPECT_NE(error, 0u) << "call " << n;
        }
        // The lock is let go before the descriptors are counted again, so one that it holds is not
        // taken for a leak.
        lock.reset();
        const bool hit = layer.faultHit();
        layer.clearFaults();
        EXPECT_EQ(openDescriptors(), descriptors) << "descriptor left open, call " << n;
        if (!hit) {
            // Without a fault each starting state must end with the lock taken, even those whose
            // usual folder cannot be used as it stands.
            EXPECT_EQ(outcome, LockFile::Outcome::Acquired);
            break;
        }
        ++faults;
    }
    // Guards against a sweep that passes because hardly any call went through the fake layer.
    EXPECT_GT(faults, 3);
    ::chmod(dir.path().c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(SetUps, LockSetUpSweep, ::testing::ValuesIn(kSetUps),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace sorn
