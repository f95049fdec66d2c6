// Several host processes writing one store at once: every key each of them set is there
// afterwards, with its value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/posix/forwarding_file_system.h"
#include "platform/profile_file.h"
#include "platform/seam.h"
#include "sorn/sorn.h"
#include "support/host_library.h"
#include "support/run_together.h"

namespace sorn::test {
namespace {

constexpr int kWriters = 4;
constexpr int kKeysEach = 500;

std::string keyName(int writer, int index) {
    return "w" + std::to_string(writer) + "_" + std::to_string(index);
}

TEST(StoreConcurrency, FourProcessesSettingKeysAtOnceKeepEveryKey) {
    HostSandbox box;
    box.writeStore("");
    EXPECT_TRUE(runTogether(box, kWriters, [](HostLibrary& lib, int writer) {
        auto set = lib.get<decltype(SetAppDataString)>("SetAppDataString");
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = keyName(writer, i);
            set("Many", key.c_str(), ("v" + key).c_str());
        }
    }));

    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        auto keyNames = lib.get<decltype(GetAppDataKeyNames)>("GetAppDataKeyNames");
        auto get = lib.get<decltype(GetAppDataString)>("GetAppDataString");
        const int32_t needed = keyNames("Many", nullptr, 0);
        std::vector<char> names(static_cast<size_t>(needed) + 1);
        ASSERT_EQ(keyNames("Many", names.data(), static_cast<uint32_t>(names.size())), needed);
        std::set<std::string> found;
        for (size_t at = 0; at < static_cast<size_t>(needed);) {
            const std::string name(names.data() + at);
            found.insert(name);
            at += name.size() + 1;
        }
        EXPECT_EQ(found.size(), static_cast<size_t>(kWriters * kKeysEach));
        for (int writer = 0; writer < kWriters; ++writer) {
            for (int i = 0; i < kKeysEach; ++i) {
                const std::string key = keyName(writer, i);
                char value[16];
                get("Many", key.c_str(), value, sizeof value, "");
                ASSERT_EQ(std::string(value), "v" + key);
            }
        }
    }));
}

// The file layer of a store writer that stops itself (SIGSTOP) right after it has flushed
// its new version, before it checks and renames: a host stopped in the middle of a write,
// with the store's lock held.
class StopBeforeRename final : public platform::fake::ForwardingFileSystem {
public:
    int fsync(int fd) override {
        const int error = ForwardingFileSystem::fsync(fd);
        struct stat info {};
        if (!stopped_ && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            stopped_ = true;
            ::raise(SIGSTOP);
        }
        return error;
    }

private:
    bool stopped_ = false;
};

// The Kill section's key=value lines of the store.
std::map<std::string, std::string> storedKeys(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// A holder of the store's lock is stopped in the middle of its write. Two writers wait for
// the lock once each, then write without it, serialised among themselves; the holder, when
// it goes on, finds a newer store than the one it read and makes its change on that one.
TEST(StoreConcurrency, AStoppedLockHolderCostsOneWaitAndLosesNoWriteOnEitherSide) {
    HostSandbox box;
    box.writeStore("[Kill]\nfirst=1\n");
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setenv("XDG_RUNTIME_DIR", box.runtimeRoot().c_str(), 1);
        ::setenv("HOME", (box.root() + "/home").c_str(), 1);
        StopBeforeRename layer;
        const platform::ScopedSeam<platform::posix::FileSystem> seam(layer);
        const bool written =
            platform::profileFile().writeString("Kill", "held", "vheld", box.storePath().c_str());
        std::_Exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the holder stops with its new version flushed";

    constexpr int kStuckKeysEach = 6;
    const std::string writer = std::string(SORN_TEST_HELPER_PATH) + " set-keys ";
    const std::string count = " " + std::to_string(kStuckKeysEach) + " >/dev/null";
    // One shell, so that both writers have the sandbox's environment.
    const CommandRun writers = box.command("sh -c '" + writer + "b" + count + " & b=$!; " + writer +
                                           "c" + count + " & c=$!; wait $b && wait $c'");
    EXPECT_EQ(writers.exitCode, 0) << writers.output;

    ASSERT_EQ(::kill(holder, SIGCONT), 0);
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's write";

    const std::map<std::string, std::string> stored = storedKeys(box.readStore());
    std::vector<std::string> lost;
    for (const char* prefix : {"b", "c"}) {
        for (int i = 0; i < kStuckKeysEach; ++i) {
            const std::string key = prefix + ("_" + std::to_string(i));
            const auto found = stored.find(key);
            if (found == stored.end() || found->second != "v" + key) lost.push_back(key);
        }
    }
    for (const char* key : {"held", "first"}) {
        if (stored.count(key) == 0) lost.push_back(key);
    }
    EXPECT_EQ(lost, std::vector<std::string>{}) << box.readStore();
}

}  // namespace
}  // namespace sorn::test
