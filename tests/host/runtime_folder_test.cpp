// The runtime folder through the loaded library: an unusable $XDG_RUNTIME_DIR does not
// cost a store write or a log line, the trace says once why, and the lock files of
// temporary files do not pile up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_library.h"
#include "support/loopback_server.h"
#include "support/needs_root.h"

namespace sorn::test {
namespace {

// Drives the loaded library with runtime folders it cannot use, then checks the store, the file
// system and the log. An entry of kUnusable prepares one broken state and gives the variable's
// value and the reason expected in the notice. The parameterised test writes in one load, reads
// back in a second, then searches the first load's log file. prepare needs a live sandbox and must
// run before the library loads, because the environment is set from its result. A separate test
// repeats queries and checks that no lock file is left.
struct UnusableCase {
    const char* name;
    bool needsRoot;
    // Makes the case in the sandbox; returns the XDG_RUNTIME_DIR value and the words of the notice.
    std::pair<std::string, std::string> (*prepare)(const HostSandbox& box);
};

const UnusableCase kUnusable[] = {
    {"Unset", false,
     [](const HostSandbox&) {
         // An empty value counts as not set, as the words of the notice show.
         return std::pair<std::string, std::string>{"", "XDG_RUNTIME_DIR is not set"};
     }},
    {"Missing", false,
     [](const HostSandbox& box) {
         const std::string missing = box.root() + "/missing";
         return std::pair{missing, missing + " is missing"};
     }},
    {"RegularFile", false,
     [](const HostSandbox& box) {
         const std::string file = box.root() + "/run-file";
         writeFile(file, "x");
         return std::pair{file, file + " is not a folder"};
     }},
    {"SornOfAnotherUser", true,
     [](const HostSandbox& box) {
         // The variable names a usable folder here. The trouble lies one level down, in a sorn
         // folder owned by another uid, so the notice names that folder and not the variable's
         // value.
         const std::string sorn = box.runtimeRoot() + "/sorn";
         ::mkdir(sorn.c_str(), 0700);
         EXPECT_EQ(::chown(sorn.c_str(), 61234, 61234), 0);
         return std::pair{box.runtimeRoot(), sorn + " is not the user's private folder"};
     }},
};

class UnusableRuntimeFolder : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableRuntimeFolder, KeepsTheWriteAndTheLogLinesAndSaysWhyOnce) {
    // Comes before prepare, whose chown to another uid needs root.
    if (GetParam().needsRoot) SORN_NEEDS_ROOT("make a folder of another uid");
    HostSandbox box;
    const auto [variable, words] = GetParam().prepare(box);
    box.env["XDG_RUNTIME_DIR"] = variable;
    box.setLogTo("f");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        lib.get<decltype(SetAppDataString)>("SetAppDataString")("Sub", "name", "kept");
        lib.get<decltype(logMessage)>("logMessage")("hello");
    }));
    // A second load reads the value, so it must have come from the store and not from the memory
    // of the first.
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        char value[16] = {};
        lib.get<decltype(GetAppDataString)>("GetAppDataString")("Sub", "name", value, 16, "");
        EXPECT_STREQ(value, "kept");
    }));

    const std::string state = box.root() + "/home/.local/state/sorn";
    struct stat info {};
    // lstat does not follow links, so a link in place of the fallback folder would not pass for
    // it.
    ASSERT_EQ(::lstat((state + "/run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string notice = "Runtime folder " + state + "/run in use: " + words;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(state + "/host_testssornlogs")) {
        files.push_back(entry.path().string());
    }
    ASSERT_FALSE(files.empty());
    // The file names carry date and time as digits, so text order is time order.
    std::sort(files.begin(), files.end());  // the first load's file first
    std::vector<std::string> lines;
    const std::string content = readFile(files[0]);
    // The pieces keep their CR LF: with start 0 and the pair found at 5, the piece is 7 characters
    // long and the next one starts at 7. A tail without CR LF is left out.
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(content.substr(start, end + 2 - start));
    }
    const std::vector<std::string> messages = traceMessages(lines);
    // Must stop the test when it fails, since index 2 is read next.
    ASSERT_GE(messages.size(), 4u) << content;
    EXPECT_EQ(messages[2], notice);
    // Once per load: as often as the name line that opens each load's lines.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), notice),
              std::count(messages.begin(), messages.end(), "--> logFileName = " + files[0]));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "hello"), messages.end());
}

INSTANTIATE_TEST_SUITE_P(States, UnusableRuntimeFolder, ::testing::ValuesIn(kUnusable),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(RuntimeLocks, QueriesLeaveNoLockFiles) {
    LoopbackServer server;
    HostSandbox box;
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        const std::string url = server.url("/body?size=5");
        // Repeated so that a lock file left behind by each query would pile up.
        for (int i = 0; i < 300; ++i) {
            SORNERROR er;
            uint32_t length = 0;
            ASSERT_TRUE(lib.get<decltype(QueryUrl)>("QueryUrl")(url.c_str(), &length, &er));
        }
    }));
    const std::string locks = box.runtimeRoot() + "/sorn/locks";
    // Both outcomes are fine: the folder was never made, or it was made and emptied again.
    EXPECT_TRUE(!exists(locks) || std::filesystem::is_empty(locks));
}

}  // namespace
}  // namespace sorn::test
