// Writers of one store killed at random moments, hundreds of times: every value whose call
// returned is in the store, the store always parses, and temporaries do not pile up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_library.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

constexpr int kRounds = 150;
constexpr int kWritersPerRound = 3;  // the first one is never killed
constexpr int kKeysEach = 25;        // the first one's; the others write until killed
// Far more keys than fit in the few milliseconds before the kill; a writer that finished would
// exit by itself and the count of kills would come out short.
constexpr int kEndless = 1000000;

// pid and output stay -1 when no pipe could be made, which the caller's check of pid catches.
// returnedCalls closes output.
struct Writer {
    std::string prefix;
    pid_t pid = -1;
    int output = -1;
};

// The test helper setting keys through the loaded library, in the sandbox's environment.
Writer startWriter(const HostSandbox& box, const std::string& prefix, int count) {
    Writer writer{prefix};
    int pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the helper except for the stdout copy, since dup2 does
    // not pass the flag on. A later writer therefore holds no end of an earlier one's pipe.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return writer;
    writer.pid = ::fork();
    if (writer.pid == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::setenv("HOME", (box.root() + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", box.dataHome().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", box.configHome().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", box.runtimeRoot().c_str(), 1);
        ::setenv("TMPDIR", box.tempFolder().c_str(), 1);
        const std::string keys = std::to_string(count);
        ::execl(SORN_TEST_HELPER_PATH, SORN_TEST_HELPER_PATH, "set-keys", prefix.c_str(),
                keys.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _Exit skips the parent's buffered output and exit
        // handlers, and 127 fails the status check in the test.
        std::_Exit(127);
    }
    ::close(pipe[1]);
    writer.output = pipe[0];
    return writer;
}

// The calls that returned: one whole line each.
int returnedCalls(int fd) {
    std::string text;
    char chunk[4096];
    // Ends when the writer's end of the pipe is closed, so for a running writer this also waits
    // until it has finished or died.
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    int lines = 0;
    // A last line without its newline is not counted. A kill between a call's return and its line
    // gives a lower count, so the test claims no write that was not confirmed.
    for (char c : text) lines += c == '\n';
    return lines;
}

// The store's key=value lines; a line that is neither that nor a section fails the test.
std::map<std::string, std::string> parsedStore(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || (line.front() == '[' && line.back() == ']')) continue;
        const size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << "torn store line: " << line;
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

int temporariesIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().find(".sorn-tmp") != std::string::npos;
    }
    return count;
}

TEST(DurableKill, WritersKilledAtRandomLoseNoReturnedWrite) {
    HostSandbox box;
    box.writeStore("");
    const std::string folder = std::filesystem::path(box.storePath()).parent_path().string();
    // The seed is in each failure message; it repeats the delays, though not the scheduling.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 30000);

    // Kept over all rounds, so each round checks the writes of the earlier ones again.
    std::map<std::string, int> returned;  // prefix -> calls that returned
    int kills = 0;
    for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
        std::vector<Writer> writers;
        for (int w = 0; w < kWritersPerRound; ++w) {
            const std::string prefix = "r" + std::to_string(round) + "w" + std::to_string(w);
            writers.push_back(startWriter(box, prefix, w == 0 ? kKeysEach : kEndless));
            ASSERT_GT(writers.back().pid, 0);
        }
        for (size_t w = 1; w < writers.size(); ++w) {
            // The delays add up: the last writer also lives through the wait before the other
            // kill, so it gets up to about 60 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            ::kill(writers[w].pid, SIGKILL);
        }
        for (size_t w = 0; w < writers.size(); ++w) {
            // Read to the end before waitpid: a writer blocked on a full pipe would not exit.
            returned[writers[w].prefix] = returnedCalls(writers[w].output);
            int status = 0;
            ASSERT_EQ(::waitpid(writers[w].pid, &status, 0), writers[w].pid);
            if (WIFSIGNALED(status)) {
                ++kills;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << writers[w].prefix;
            }
        }
        EXPECT_EQ(returned[writers[0].prefix], kKeysEach);

        const std::map<std::string, std::string> store = parsedStore(box.readStore());
        for (const auto& [prefix, calls] : returned) {
            for (int i = 0; i < calls; ++i) {
                // For prefix r3w1 and i 4 the key is r3w1_4 and its value vr3w1_4.
                const std::string key = prefix + "_" + std::to_string(i);
                const auto found = store.find(key);
                ASSERT_TRUE(found != store.end() && found->second == "v" + key)
                    << "returned but lost: " << key << " (round " << round << ")";
            }
        }
        // At most one temporary for each of the two killed writers. Leftovers that added up over
        // the rounds would soon exceed 2.
        EXPECT_LE(temporariesIn(folder), kWritersPerRound - 1) << "round " << round;
    }
    // 150 rounds with 2 kills each: 300.
    EXPECT_EQ(kills, kRounds * (kWritersPerRound - 1));

    // One more write takes every temporary a dead writer left.
    Writer last = startWriter(box, "last", 1);
    EXPECT_EQ(returnedCalls(last.output), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(last.pid, &status, 0), last.pid);
    EXPECT_EQ(temporariesIn(folder), 0);
    std::printf("writers killed: %d; returned writes checked: all present\n", kills);
}

}  // namespace
}  // namespace sorn::test
