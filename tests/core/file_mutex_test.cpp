// The file mutex across processes: a busy holder makes the appender give up after
// two seconds, a holder that dies leaves the mutex free, and concurrent appenders
// never mix their lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_routines.h"
#include "core/log_file.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the helper holding the lock of `name` and returns once it holds it.
FILE* startHolder(const std::string& arguments) {
    const std::string command = std::string(SORN_TEST_HELPER_PATH) + " " + arguments;
    FILE* holder = ::popen(command.c_str(), "r");
    char line[32] = {};
    if (!holder || !std::fgets(line, sizeof line, holder)) return nullptr;
    return holder;
}

// A private runtime folder (inherited by the helper processes) for the lock files.
class FileMutexTest : public ::testing::Test {
protected:
    FileMutexTest() {
        ::mkdir(dir.file("run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    }
    ~FileMutexTest() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    test::TempDir dir;
    // A unique file name, so parallel test runs never share a mutex.
    std::string file = dir.file("mutex-" + std::to_string(::getpid()) + ".log");
};

TEST_F(FileMutexTest, HolderOfThreeSecondsMakesTheAppenderGiveUpAfterTwo) {
    FILE* holder = startHolder("hold-lock " + fileMutexName(file) + " 3000");
    ASSERT_NE(holder, nullptr);
    const auto start = Clock::now();
    EXPECT_FALSE(dbgWriteToFile(file, "lost\r\n"));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(2900));
    EXPECT_FALSE(test::exists(file));
    ::pclose(holder);
}

TEST_F(FileMutexTest, HolderThatDiesLeavesTheMutexFree) {
    FILE* holder = startHolder("die-holding-lock " + fileMutexName(file));
    ASSERT_NE(holder, nullptr);
    ::pclose(holder);  // waits for the holder to have died
    EXPECT_TRUE(dbgWriteToFile(file, "after\r\n"));
    EXPECT_EQ(test::readFile(file), "after\r\n");
}

TEST_F(FileMutexTest, EightProcessesAppendingKeepEveryLineWhole) {
    constexpr int kProcesses = 8;
    constexpr int kLines = 2000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string tag = "P" + std::to_string(p);
            ::execl(SORN_TEST_HELPER_PATH, SORN_TEST_HELPER_PATH, "append", file.c_str(),
                    std::to_string(kLines).c_str(), tag.c_str(), nullptr);
            std::_Exit(127);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::string, int> next;
    std::istringstream lines(test::readFile(file));
    std::string line;
    int total = 0;
    const std::string tail = " " + std::string(64, 'x') + "\r";
    while (std::getline(lines, line)) {
        ++total;
        std::istringstream fields(line);
        std::string tag;
        int number = -1;
        fields >> tag >> number;
        ASSERT_TRUE(line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << "torn line: " << line;
        EXPECT_EQ(number, next[tag]++) << "lines of " << tag << " out of order";
    }
    EXPECT_EQ(total, kProcesses * kLines);
}

}  // namespace
}  // namespace sorn
