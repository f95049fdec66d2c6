// No runtime folder can be had: XDG_RUNTIME_DIR is unset and the state folder is not the
// user's to write (read-only, or another user's as after a `sudo`). The locks are then taken
// on the files they guard, so concurrent writers keep every key, a query reads its answer
// back and keeps the server's cookie, every trace line lands, and the trace says once which
// lock is in use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_library.h"
#include "support/loopback_server.h"
#include "support/other_user.h"
#include "support/run_together.h"

namespace sorn::test {
namespace {

constexpr int kWriters = 4;
constexpr int kKeysEach = 200;

std::string keyName(int writer, int index) {
    return "w" + std::to_string(writer) + "_" + std::to_string(index);
}

class NoRuntimeFolder : public ::testing::Test {
protected:
    NoRuntimeFolder() {
        box.env["XDG_RUNTIME_DIR"] = "";
        std::filesystem::create_directories(logFolder());
        ::chmod(stateSorn().c_str(), 0700);
        ::chmod(logFolder().c_str(), 0700);
        box.setLogTo("f");
        // An ordinary user cannot make the runtime folder in a read-only state folder; root
        // (who writes anywhere) meets one of another user's.
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(stateSorn().c_str(), unusedIds(1).at(0), 0), 0);
        } else {
            EXPECT_EQ(::chmod(stateSorn().c_str(), 0500), 0);
        }
    }
    ~NoRuntimeFolder() override {
        ::chown(stateSorn().c_str(), ::geteuid(), ::getegid());
        ::chmod(stateSorn().c_str(), 0700);
    }

    std::string stateSorn() const { return box.root() + "/home/.local/state/sorn"; }
    std::string logFolder() const { return stateSorn() + "/host_testssornlogs"; }

    // The trace messages of every log file.
    std::vector<std::string> logMessages() const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder())) {
            const std::string content = readFile(entry.path().string());
            for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                lines.push_back(content.substr(start, end + 2 - start));
            }
        }
        return traceMessages(lines);
    }

    HostSandbox box;
};

bool isLockNotice(const std::string& message) {
    const std::string start = "No runtime folder: XDG_RUNTIME_DIR is not set and ";
    const std::string end = "; each file is locked on itself";
    return message.rfind(start, 0) == 0 && message.size() > end.size() &&
           message.compare(message.size() - end.size(), end.size(), end) == 0;
}

TEST_F(NoRuntimeFolder, FourWritersKeepEveryKeyAndEveryTraceLine) {
    box.writeStore("[Software\\Corvane\\Apps\\AppData\\Debug]\nlogto=f\n");
    EXPECT_TRUE(runTogether(box, kWriters, [](HostLibrary& lib, int writer) {
        auto set = lib.get<decltype(SetAppDataString)>("SetAppDataString");
        auto log = lib.get<decltype(logMessage)>("logMessage");
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = keyName(writer, i);
            set("Many", key.c_str(), ("v" + key).c_str());
            log(("line " + key).c_str());
        }
    }));

    const std::string store = box.readStore();
    int lost = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = keyName(writer, i);
            if (store.find(key + "=v" + key + "\n") == std::string::npos) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "keys lost of " << kWriters * kKeysEach;

    const std::vector<std::string> messages = logMessages();
    std::set<std::string> kept;
    for (const std::string& message : messages) {
        if (message.rfind("line ", 0) == 0) kept.insert(message);
    }
    EXPECT_EQ(kept.size(), static_cast<size_t>(kWriters * kKeysEach)) << "trace lines kept";
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), isLockNotice), kWriters);
}

TEST_F(NoRuntimeFolder, QueryReadsItsAnswerAndKeepsTheServersCookie) {
    LoopbackServer server;
    const std::string jar = box.root() + "/cookies.txt";
    box.env["SORN_COOKIE_FILE"] = jar;
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t length = 0;
        ASSERT_TRUE(lib.get<decltype(QueryUrl)>("QueryUrl")(
            server.url("/cookie/set?c=k%3Dv%3B%20Path%3D%2F%3B%20Max-Age%3D86400").c_str(), &length,
            &er))
            << er.errorMessage;
        std::string answer(length + 1, '\0');
        ASSERT_TRUE(lib.get<decltype(GetQueryUrlResponse)>("GetQueryUrlResponse")(
            answer.data(), static_cast<int32_t>(answer.size())));
        EXPECT_STREQ(answer.c_str(), "cookies set");
    }));
    EXPECT_NE(readFile(jar).find("\tk\tv\n"), std::string::npos) << readFile(jar);
    const std::vector<std::string> messages = logMessages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), isLockNotice), 1)
        << ::testing::PrintToString(messages);
}

}  // namespace
}  // namespace sorn::test
