// The file output of the trace logger: names, roll-over, the guarded append and
// every diagnostic message it sends.
#include "core/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/logger.h"
#include "support/core_fixture.h"

namespace sorn {

class CDbgLogTestAccess {
public:
    static int& index(CDbgLog& log) { return log.m_fileIndex; }
};

namespace {

using platform::fake::faults;

constexpr platform::LocalTime kCreation{2008, 3, 17, 17, 6, 46, 1};
constexpr const char* kSignature =
    "FileServices::ReallyDbgWriteToFile( CString file, CString entry) - ";

class LogFileTest : public test::CoreFixture {
protected:
    LogFileTest() {
        system.pinnedLocalTime = kCreation;
        system.executable = dir.file("host.exe");
    }

    // A logger with file output only, created at kCreation.
    std::unique_ptr<CDbgLog> fileLogger() {
        auto log = std::make_unique<CDbgLog>();
        log->configure(true, true, false);
        return log;
    }

    std::string folder() const { return dir.file("host.exesornlogs"); }
};

TEST_F(LogFileTest, NameCarriesTheCreationTimeAndAtLeastThreeIndexDigits) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    EXPECT_EQ(log.logFileName(0), "sorn_080317_1706_46_000.log");
    EXPECT_EQ(log.logFileName(1), "sorn_080317_1706_46_001.log");
    EXPECT_EQ(log.logFileName(1000), "sorn_080317_1706_46_1000.log");
}

TEST_F(LogFileTest, FirstLineMakesTheFolderBesideTheExecutableAndTheFile) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    system.pinnedLocalTime = platform::LocalTime{2008, 3, 3, 7, 5, 9, 1};  // time of the line
    log.write("hello");
    EXPECT_EQ(log.logFilePath(), folder() + "/sorn_080317_1706_46_000.log");
    EXPECT_EQ(test::readFile(log.logFilePath()), "[Mon Mar 03 07:05:09 2008] hello\r\n");
}

TEST_F(LogFileTest, RollsOverOnlyOnceTheFileHasReachedSixteenMebibytes) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    log.write("first");
    const std::string first = log.logFilePath();

    ASSERT_EQ(::truncate(first.c_str(), kLogFileLimit - 1), 0);
    log.write("still here");
    EXPECT_EQ(log.logFilePath(), first);

    ASSERT_EQ(::truncate(first.c_str(), kLogFileLimit), 0);
    log.write("next file");
    EXPECT_EQ(log.logFilePath(), folder() + "/sorn_080317_1706_46_001.log");
    EXPECT_NE(test::readFile(log.logFilePath()).find("next file"), std::string::npos);
    EXPECT_EQ(test::readFile(first).find("next file"), std::string::npos);
}

TEST_F(LogFileTest, IndexAboveNineHundredNinetyNineKeepsAllDigits) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    log.write("first");
    CDbgLogTestAccess::index(log) = 999;
    ASSERT_EQ(::truncate(log.logFilePath().c_str(), kLogFileLimit), 0);
    log.write("rolled");
    EXPECT_EQ(log.logFilePath(), folder() + "/sorn_080317_1706_46_1000.log");
}

TEST_F(LogFileTest, FolderThatCannotBeMadeShowsOneMessageBoxPerFileName) {
    test::writeFile(dir.file("plain"), "not a folder");
    system.executable = dir.file("plain/host");
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    log.write("a");
    log.write("b");
    log.write("c");
    ASSERT_EQ(system.messageBoxes().size(), 1u);
    EXPECT_EQ(system.messageBoxes()[0],
              "sorn Logging Message: *** Failed to create " + dir.file("plain/hostsornlogs"));
    size_t createFailures = 0;
    for (const std::string& message : system.debugMessages()) {
        if (message.find("error in call to CreateFile()") != std::string::npos) ++createFailures;
    }
    EXPECT_EQ(createFailures, 3u);
}

// Each failing step of the append sends its own message and loses the entry.
struct StepCase {
    const char* call;
    const char* words;
};

class AppendStepFailure : public LogFileTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AppendStepFailure, SendsTheStepsMessageAndReportsFailure) {
    const std::string file = dir.file("step.log");
    faults().fail(GetParam().call, EACCES);
    EXPECT_FALSE(dbgWriteToFile(file, "entry\r\n"));
    const std::string expected = std::string(kSignature) + "error in call to " + GetParam().words +
                                 "(), file = " + file + ", errbuf = " + std::strerror(EACCES);
    ASSERT_EQ(system.debugMessages().size(), 1u);
    EXPECT_EQ(system.debugMessages()[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, AppendStepFailure,
                         ::testing::Values(StepCase{"CreateFile", "CreateFile"},
                                           StepCase{"GetFileSize", "GetFileSize"},
                                           StepCase{"SetFilePointer", "SetFilePointer"},
                                           StepCase{"WriteFile", "WriteFile"}),
                         [](const auto& step) { return std::string(step.param.call); });

TEST_F(LogFileTest, FailedCloseIsOnlyReported) {
    const std::string file = dir.file("close.log");
    faults().fail("CloseHandle", EIO);
    EXPECT_TRUE(dbgWriteToFile(file, "kept\r\n"));
    EXPECT_EQ(test::readFile(file), "kept\r\n");
    ASSERT_EQ(system.debugMessages().size(), 1u);
    EXPECT_EQ(system.debugMessages()[0],
              std::string(kSignature) + "error in call to CloseHandle(), file = " + file);
}

TEST_F(LogFileTest, AppendCreatesAMissingFileAndThenExtendsIt) {
    const std::string file = dir.file("new.log");
    EXPECT_TRUE(dbgWriteToFile(file, "one\r\n"));
    EXPECT_EQ(test::readFile(file), "one\r\n");
    EXPECT_TRUE(dbgWriteToFile(file, "two\r\n"));
    EXPECT_EQ(test::readFile(file), "one\r\ntwo\r\n");
}

TEST_F(LogFileTest, MutexThatCannotBeHadLosesTheEntrySilently) {
    const std::string file = dir.file("busy.log");
    for (const char* call : {"CreateMutex", "WaitForSingleObject"}) {
        faults().clear();
        faults().fail(call, EIO);
        EXPECT_FALSE(dbgWriteToFile(file, "lost\r\n")) << call;
    }
    EXPECT_FALSE(test::exists(file));
    EXPECT_TRUE(system.debugMessages().empty());
}

}  // namespace
}  // namespace sorn
