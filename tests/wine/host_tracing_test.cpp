// Tracing through the loaded sorn.dll on the system's outputs: lines reach a debug viewer
// through OutputDebugStringA, and log files go to the folder beside the executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/debug_capture.h"
#include "support/host_store.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

const std::regex kLine(
    R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\] (.*)\r\n)");

class HostTracing : public HostStore {
protected:
    HostTracing() { std::filesystem::remove_all(logFolder()); }
    ~HostTracing() override { std::filesystem::remove_all(logFolder()); }

    void logTo(const std::string& targets) {
        writeStore("[Software\\Corvane\\Apps\\AppData\\Debug]\r\nlogto=" + targets + "\r\n");
    }
    static std::string logFolder() {
        char exe[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
        return std::string(exe) + "sornlogs";
    }
};

// The message of each trace line, in order; a line not in the trace form fails the test.
std::vector<std::string> messagesOf(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        std::smatch parts;
        if (!std::regex_match(line, parts, kLine)) {
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        messages.push_back(parts[3]);
    }
    return messages;
}

TEST_F(HostTracing, LinesReachADebugViewer) {
    DebugCapture viewer;
    ASSERT_TRUE(viewer.listening());
    logTo("w");
    {
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        EXPECT_TRUE(lib.get<decltype(isLogging)>("isLogging")());
        lib.get<decltype(logMessage)>("logMessage")("hello");
        lib.get<decltype(logMessage)>("logMessage")(nullptr);
    }
    EXPECT_EQ(messagesOf(viewer.messages()), (std::vector<std::string>{"hello", ""}));
    EXPECT_FALSE(exists(logFolder()));
}

// The viewer's buffer is 4 KiB with the sender's id in front: a longer line arrives cut to
// 4091 bytes, as the system's debugger output delivers it.
TEST_F(HostTracing, ALineLongerThanTheViewerBufferArrivesCut) {
    DebugCapture viewer;
    logTo("w");
    const std::string text(5000, 'x');
    {
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        lib.get<decltype(logMessage)>("logMessage")(text.c_str());
    }
    const std::vector<std::string> lines = viewer.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4091u);
    EXPECT_EQ(lines[0].substr(26, 4), " xxx");
}

TEST_F(HostTracing, FileOutputGoesBesideTheExecutable) {
    DebugCapture viewer;
    logTo("f");
    {
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        lib.get<decltype(logMessage)>("logMessage")("to the file");
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder())) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(sorn_\d{6}_\d{4}_\d{2}_000\.log)"))) << name;
    const std::string text = readFile(files[0].string());
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    EXPECT_EQ(messagesOf(lines),
              (std::vector<std::string>{"", "--> logFileName = " + logFolder() + "\\" + name,
                                        "to the file"}));
    EXPECT_TRUE(viewer.messages().empty());
}

// A log folder that cannot be made: the message box, which under Wine without a display
// returns at once, then each line's failed open reported to the debugger output.
TEST_F(HostTracing, AnUnmakeableLogFolderIsReportedAndTracingGoesOn) {
    writeFile(logFolder(), "a file where the folder should be");
    DebugCapture viewer;
    logTo("f");
    {
        LoadedLibrary lib;
        ASSERT_TRUE(lib.loaded());
        lib.get<decltype(logMessage)>("logMessage")("lost");
    }
    bool reported = false;
    for (const std::string& message : viewer.messages()) {
        if (message.find("::ReallyDbgWriteToFile( CString file, CString entry) - error in call to "
                         "CreateFile(), file = " +
                         logFolder() + "\\sorn_") != std::string::npos) {
            reported = true;
        }
    }
    EXPECT_TRUE(reported);
    ::DeleteFileA(logFolder().c_str());
}

}  // namespace
}  // namespace sorn::test
