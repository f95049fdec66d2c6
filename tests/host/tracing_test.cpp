// Tracing through the loaded library: the "logto" switch decides the outputs, the
// lines are byte for byte, and the two opening lines of a log file go to the file only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/host_library.h"

namespace sorn::test {
namespace {

using IsLogging = bool();
using LogMessage = void(const char*);

const std::regex kStamp(
    R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\] .*)");

TEST(Tracing, DebuggerOnlyLinesAreStampedAndEndInCrLf) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        EXPECT_TRUE(lib.get<IsLogging>("isLogging")());
        lib.get<LogMessage>("logMessage")("hello");
        lib.get<LogMessage>("logMessage")(nullptr);
        lib.get<LogMessage>("logMessage")("two\nlines");
    }));
    const auto& lines = box.debug().messages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0].substr(0, 27) + "x", kStamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(26), " hello\r\n");
    EXPECT_EQ(lines[1].substr(26), " \r\n");
    EXPECT_EQ(lines[2].substr(26), " two\nlines\r\n");
    EXPECT_FALSE(exists(box.runtimeRoot() + "/sorn/locks"));  // no file work at all
}

TEST(Tracing, OffForValuesWithoutALowerCaseLetter) {
    for (const char* value : {"W", "F", "debug", ""}) {
        HostSandbox box;
        box.debug();
        box.setLogTo(value);
        ASSERT_TRUE(box.run([](HostLibrary& lib) {
            EXPECT_FALSE(lib.get<IsLogging>("isLogging")());
            lib.get<LogMessage>("logMessage")("unseen");
        }));
        EXPECT_TRUE(box.debug().messages().empty()) << value;
    }
}

TEST(Tracing, StoreWhoseFolderIsMissingStartsWithTracingOff) {
    HostSandbox box;
    ASSERT_TRUE(box.run([](HostLibrary& lib) { EXPECT_FALSE(lib.get<IsLogging>("isLogging")()); }));
    EXPECT_FALSE(exists(box.storePath()));
}

TEST(Tracing, MessageOfOneMebibyteArrivesWholeInOrderedDatagrams) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    std::string text(1 << 20, 'm');
    text.back() = 'z';
    ASSERT_TRUE(
        box.run([&](HostLibrary& lib) { lib.get<LogMessage>("logMessage")(text.c_str()); }));
    std::string joined;
    for (const std::string& part : box.debug().messages()) {
        EXPECT_LE(part.size(), 64u * 1024u);
        joined += part;
    }
    EXPECT_EQ(traceMessages({joined}), std::vector<std::string>{text});
}

// The log folder of an executable named `name`: in the sandbox's state folder, as the
// library has no XDG_STATE_HOME there, ~/.local/state.
std::string logFolderOf(const HostSandbox& box, const std::string& name = "host") {
    return box.root() + "/home/.local/state/sorn/" + name + "sornlogs";
}

// Runs the test helper from a copy named `name` inside the sandbox.
CommandRun runHostCopy(const HostSandbox& box, const std::string& text, int lines = 1,
                       const std::string& name = "host") {
    const std::string host = box.root() + "/" + name;
    std::filesystem::copy_file(SORN_TEST_HELPER_PATH, host);
    const CommandRun run = box.command(host + " log " + std::to_string(lines) + " '" + text + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run;
}

TEST(Tracing, FileOutputOpensWithTheNameLineInTheFileOnly) {
    HostSandbox box;
    box.debug();
    box.setLogTo("fw");
    runHostCopy(box, "hello");
    const std::string folder = logFolderOf(box);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(sorn_[0-9]{6}_[0-9]{4}_[0-9]{2}_000\.log)")))
        << name;
    const std::string content = readFile(files[0].string());
    const std::vector<std::string> lines =
        traceMessages({content.substr(0, content.find("\r\n") + 2)});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "");
    // Three lines: the empty one, the name line, the message; each stamped.
    std::vector<std::string> parts;
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        parts.push_back(content.substr(start, end + 2 - start));
    }
    ASSERT_EQ(parts.size(), 3u) << content;
    EXPECT_EQ(traceMessages(parts),
              (std::vector<std::string>{"", "--> logFileName = " + files[0].string(), "hello"}));
    const auto& debugged = box.debug().messages();
    ASSERT_EQ(debugged.size(), 1u);
    EXPECT_EQ(traceMessages(debugged), std::vector<std::string>{"hello"});
}

TEST(Tracing, FileOnlyValueSendsNothingToTheDebugger) {
    HostSandbox box;
    box.debug();
    box.setLogTo("xfz");
    runHostCopy(box, "quiet");
    const std::string folder = logFolderOf(box);
    EXPECT_TRUE(exists(folder));
    EXPECT_TRUE(box.debug().messages().empty());
}

TEST(Tracing, ExecutableNameNearTheLimitShowsTheMessageBoxOncePerFileName) {
    HostSandbox box;
    box.debug();
    box.setLogTo("fw");
    const std::string name(250, 'h');  // the log folder's name would pass 255 bytes
    const CommandRun run = runHostCopy(box, "line", 3, name);
    const std::string folder = logFolderOf(box, name);
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(run.output, "sorn Logging Message: *** Failed to create " + folder + "\n");
    // The trace lines still reach the debugger, beside each failed open's diagnostic.
    std::vector<std::string> traced;
    int failedOpens = 0;
    for (const std::string& message : box.debug().messages()) {
        if (message.rfind("[", 0) == 0) traced.push_back(message);
        if (message.find("error in call to CreateFile()") != std::string::npos) ++failedOpens;
    }
    EXPECT_EQ(traceMessages(traced), (std::vector<std::string>{"line", "line", "line"}));
    EXPECT_EQ(failedOpens, 5);  // the two opening lines and the three messages
}

}  // namespace
}  // namespace sorn::test
