// Writers on a small file system that fills up (root only: a private tmpfs): every read of
// the store, while they write and after, finds it whole: no value cut, no key lost.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sorn/app_data.h"
#include "support/host_library.h"
#include "support/temp_dir.h"
#include "support/needs_root.h"

namespace sorn::test {
namespace {

constexpr int kWriters = 3;
constexpr int kKeysEach = 60;
constexpr size_t kValueSize = 4096;  // 3 x 60 x 4 KiB is far more than the disk holds
constexpr int kCannotMount = 77;

std::string valueOf(int writer) {
    return std::string(kValueSize, static_cast<char>('a' + writer));
}

// The store's values by key; every line must be whole.
std::map<std::string, std::string> wholeStore(const std::string& text) {
    std::map<std::string, std::string> values;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the store ends mid-line";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '[') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ADD_FAILURE() << "torn line of " << line.size() << " bytes";
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        EXPECT_EQ(value, valueOf(key[1] - '0')) << "value of " << key << " cut";
        values[key] = value;
    }
    return values;
}

void fillAndWatch(const HostSandbox& box) {
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool ok = box.run([w](HostLibrary& lib) {
                auto set = lib.get<decltype(SetAppDataString)>("SetAppDataString");
                const std::string value = valueOf(w);
                for (int i = 0; i < kKeysEach; ++i) {
                    const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                    set("Full", key.c_str(), value.c_str());
                }
            });
            std::_Exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
    }
    // Keys are only ever added: a read that misses one seen before found a damaged store.
    std::map<std::string, std::string> seen;
    int reads = 0;
    for (size_t running = writers.size(); running > 0 && !::testing::Test::HasFailure();) {
        if (exists(box.storePath())) {
            const std::map<std::string, std::string> now = wholeStore(box.readStore());
            for (const auto& [key, value] : seen) {
                ASSERT_TRUE(now.count(key)) << key << " lost after " << reads << " reads";
            }
            seen = now;
            ++reads;
        }
        running = 0;
        for (const pid_t pid : writers) running += ::waitpid(pid, nullptr, WNOHANG) == 0;
    }
    for (const pid_t pid : writers) ::waitpid(pid, nullptr, 0);

    const std::string full = box.readStore();
    const std::map<std::string, std::string> final = wholeStore(full);
    EXPECT_LT(final.size(), static_cast<size_t>(kWriters * kKeysEach)) << "the disk never filled";
    EXPECT_GE(final.size(), seen.size());
    // A write that cannot fit leaves the file as it was, byte for byte.
    const bool ran = box.run([](HostLibrary& lib) {
        const std::string value = valueOf(0);
        lib.get<decltype(SetAppDataString)>("SetAppDataString")("Full", "w0_late", value.c_str());
    });
    EXPECT_TRUE(ran);
    const std::string after = box.readStore();
    EXPECT_TRUE(after == full || wholeStore(after).count("w0_late"));
    std::printf("store reads while the disk filled: %d; keys kept: %zu\n", reads, final.size());
}

TEST(DurableFullDisk, StoreStaysWholeWhileWritersFillTheDisk) {
    SORN_NEEDS_ROOT("mounts a small file system");
    HostSandbox box;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A mount of this process's own, gone with it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", box.dataHome().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            std::_Exit(kCannotMount);
        }
        fillAndWatch(box);
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sorn::test
