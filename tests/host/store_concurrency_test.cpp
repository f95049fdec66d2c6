// Several host processes writing one store at once: every key each of them set is there
// afterwards, with its value.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_library.h"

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
    int ready[2];
    int gate[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::close(gate[1]);
            const bool ok = box.run([&](HostLibrary& lib) {
                auto set = lib.get<decltype(SetAppDataString)>("SetAppDataString");
                // Loaded: say so, then wait until every writer is (the gate closes).
                const char byte = 'r';
                ASSERT_EQ(::write(ready[1], &byte, 1), 1);
                char ignored;
                ASSERT_EQ(::read(gate[0], &ignored, 1), 0);
                for (int i = 0; i < kKeysEach; ++i) {
                    const std::string key = keyName(writer, i);
                    set("Many", key.c_str(), ("v" + key).c_str());
                }
            });
            std::_Exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    ::close(ready[1]);
    ::close(gate[0]);
    for (int writer = 0; writer < kWriters; ++writer) {
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(gate[1]);  // all at once
    ::close(ready[0]);
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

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

}  // namespace
}  // namespace sorn::test
