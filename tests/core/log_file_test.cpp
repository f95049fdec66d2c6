// The file output of the trace logger: names, roll-over, the guarded append and
// every diagnostic message it sends.
#include "core/log_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "platform/fake/posix/forwarding_file_system.h"
#include "support/core_fixture.h"
#include "support/needs_root.h"
#include "support/other_user.h"

namespace sorn {

// Tests the trace logger on two levels: through CDbgLog, which picks the folder, the file name and
// the roll-over, and through dbgWriteToFile, which appends one entry under a file mutex. The
// fixture pins the clock, the executable name and the XDG folders first, so each path and
// timestamp can be compared as an exact string. Failures come from named faults, from entries
// planted on disk, or from a file system or mutex set put in by a scoped seam. Results are read
// from the files, the recorded message boxes and the recorded debugger messages.
class CDbgLogTestAccess {
public:
    // Returned by reference, so a test can set the index directly instead of filling a thousand
    // files.
    static int& index(CDbgLog& log) { return log.m_fileIndex; }
};

namespace {

using platform::fake::faults;

// The last field is the weekday, counted from Sunday as 0: 1 prints as "Mon".
constexpr platform::LocalTime kCreation{2008, 3, 17, 17, 6, 46, 1};
// Prefix of each append diagnostic. The tests compare whole messages, so a change to this text in
// the logger must be made here too.
constexpr const char* kSignature =
    "FileServices::ReallyDbgWriteToFile( CString file, CString entry) - ";

// The log folder lives in the test's own state folder ($XDG_STATE_HOME), the file locks in
// its own runtime folder.
class LogFileTest : public test::CoreFixture {
protected:
    LogFileTest() {
        // Must be set before a logger is constructed, because the file name keeps the time of
        // construction.
        system.pinnedLocalTime = kCreation;
        system.executable = dir.file("bin/host.exe");
        ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        ::mkdir(dir.file("run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    }
    // The environment belongs to the whole process, so values left behind would point later tests
    // at a folder of this one.
    ~LogFileTest() override {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // A logger with file output only, created at kCreation.
    std::unique_ptr<CDbgLog> fileLogger() {
        auto log = std::make_unique<CDbgLog>();
        // The third flag sends trace lines to the debugger output. With it off, debugMessages()
        // holds only diagnostics, which lets tests count them exactly.
        log->configure(true, true, false);
        return log;
    }

    // The executable's file name, extension included, runs straight into "sornlogs" with no
    // separator.
    std::string folder() const { return dir.file("state/sorn/host.exesornlogs"); }
};

// Three digits are a minimum width, not a limit: 1 is padded to 001, while 1000 keeps its four
// digits.
TEST_F(LogFileTest, NameCarriesTheCreationTimeAndAtLeastThreeIndexDigits) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    EXPECT_EQ(log.logFileName(0), "sorn_080317_1706_46_000.log");
    EXPECT_EQ(log.logFileName(1), "sorn_080317_1706_46_001.log");
    EXPECT_EQ(log.logFileName(1000), "sorn_080317_1706_46_1000.log");
}

TEST_F(LogFileTest, FirstLineMakesThePrivateStateFolderAndTheFile) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    // Moving the clock after construction separates the two times: the file name stays at 17:06:46
    // while the line is stamped 07:05:09.
    system.pinnedLocalTime = platform::LocalTime{2008, 3, 3, 7, 5, 9, 1};  // time of the line
    log.write("hello");
    EXPECT_EQ(log.logFilePath(), folder() + "/sorn_080317_1706_46_000.log");
    EXPECT_EQ(test::readFile(log.logFilePath()), "[Mon Mar 03 07:05:09 2008] hello\r\n");
    for (const std::string& made : {dir.file("state/sorn"), folder(), log.logFilePath()}) {
        // The mask 077 covers the group and other bits, so 0700 folders and a 0600 file both pass.
        // Each level is checked, as one open parent would be enough to fail.
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 077, 0u) << made;
    }
    EXPECT_TRUE(system.messageBoxes().empty());
}

TEST_F(LogFileTest, RollsOverOnlyOnceTheFileHasReachedSixteenMebibytes) {
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    log.write("first");
    const std::string first = log.logFilePath();

    // truncate() also lengthens a file, leaving a hole, so the size is reached without writing 16
    // MiB.
    ASSERT_EQ(::truncate(first.c_str(), kLogFileLimit - 1), 0);
    log.write("still here");
    // The size is checked before the append, not after: at one byte under the limit the line still
    // goes into the old file and carries it past the limit.
    EXPECT_EQ(log.logFilePath(), first);

    // Cuts the file back to exactly the limit, which shows that the comparison is "at least", not
    // "more than".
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
    // The path must still name the file of the first write although the index has changed, since
    // truncate() fails on a missing file.
    ASSERT_EQ(::truncate(log.logFilePath().c_str(), kLogFileLimit), 0);
    log.write("rolled");
    EXPECT_EQ(log.logFilePath(), folder() + "/sorn_080317_1706_46_1000.log");
}

// The state home is a regular file, so no folder can be made below it. All three lines want the
// same file name, hence one message box, yet each line tries the append again and sends its own
// CreateFile error.
TEST_F(LogFileTest, FolderThatCannotBeMadeShowsOneMessageBoxPerFileName) {
    test::writeFile(dir.file("plain"), "not a folder");
    ::setenv("XDG_STATE_HOME", dir.file("plain").c_str(), 1);
    system.executable = dir.file("host");
    auto logger = fileLogger();
    CDbgLog& log = *logger;
    log.write("a");
    log.write("b");
    log.write("c");
    ASSERT_EQ(system.messageBoxes().size(), 1u);
    EXPECT_EQ(system.messageBoxes()[0],
              "sorn Logging Message: *** Failed to create " + dir.file("plain/sorn/hostsornlogs"));
    size_t createFailures = 0;
    for (const std::string& message : system.debugMessages()) {
        if (message.find("error in call to CreateFile()") != std::string::npos) ++createFailures;
    }
    EXPECT_EQ(createFailures, 3u);
}

// Each failing step of the append sends its own message and loses the entry.
struct StepCase {
    // Name under which the fault is armed; it also becomes the name of the test case.
    const char* call;
    // Name the diagnostic must show for that step.
    const char* words;
};

class AppendStepFailure : public LogFileTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AppendStepFailure, SendsTheStepsMessageAndReportsFailure) {
    const std::string file = dir.file("step.log");
    faults().fail(GetParam().call, EACCES);
    EXPECT_FALSE(dbgWriteToFile(file, "entry\r\n"));
    const std::string expected = std::string(kSignature) + "error in call to " + GetParam().words +
                                 "(), file = " + file + ", errbuf = " + std::strerror(EACCES);
    // Exactly one message: whatever is done after the failed step must not report a second error.
    ASSERT_EQ(system.debugMessages().size(), 1u);
    EXPECT_EQ(system.debugMessages()[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, AppendStepFailure,
                         ::testing::Values(StepCase{"CreateFile", "CreateFile"},
                                           StepCase{"GetFileSize", "GetFileSize"},
                                           StepCase{"SetFilePointer", "SetFilePointer"},
                                           StepCase{"WriteFile", "WriteFile"}),
                         [](const auto& step) { return std::string(step.param.call); });

// By the time the handle is closed the entry is already written, so the result stays true and the
// text is in the file. This message carries no errbuf part, unlike those of the other steps.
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
        // Without this the CreateMutex fault would stay armed and the second round would never get
        // as far as the wait.
        faults().clear();
        faults().fail(call, EIO);
        EXPECT_FALSE(dbgWriteToFile(file, "lost\r\n")) << call;
    }
    // The file does not even exist, so the mutex has to be had before the file is created.
    EXPECT_FALSE(test::exists(file));
    EXPECT_TRUE(system.debugMessages().empty());
}

// A log folder or file that is not the user's private one is refused once: one message box,
// nothing written through it, and the trace goes on without the file.
struct PlantCase {
    const char* name;
    bool folderRefused;  // else the file is
    // A plain function pointer, so the lambdas in the table cannot capture; all they need comes in
    // as arguments.
    void (*plant)(const std::string& folder, const std::string& file, const std::string& notes);
};

const PlantCase kPlants[] = {
    {"LinkAtTheFileName", false,
     [](const std::string&, const std::string& file, const std::string& notes) {
         // The link leads to a file whose content is compared afterwards, so a write that followed
         // it would show.
         ASSERT_EQ(::symlink(notes.c_str(), file.c_str()), 0);
     }},
    {"FileOfAnotherUser", false,
     [](const std::string&, const std::string& file, const std::string&) {
         SORN_NEEDS_ROOT("a file of another uid");
         test::writeFile(file, "planted\n");
         ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
         ASSERT_EQ(::chown(file.c_str(), test::unusedIds(1).at(0), 0), 0);
     }},
    {"FifoAtTheFileName", false,
     [](const std::string&, const std::string& file, const std::string&) {
         // A blocking write-only open of a FIFO without a reader waits for one, so the refusal
         // must come without hanging there.
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
     }},
    {"FolderAtTheFileName", false,
     [](const std::string&, const std::string& file, const std::string&) {
         ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
     }},
    {"FolderWritableByOthers", true,
     [](const std::string& folder, const std::string&, const std::string&) {
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
     }},
    {"FolderIsALink", true,
     [](const std::string& folder, const std::string&, const std::string& notes) {
         // symlink() fails on a name that exists, so the empty folder goes first. The target is a
         // 0700 folder of the user's own, which leaves the link itself as the only ground for
         // refusal.
         ASSERT_EQ(::rmdir(folder.c_str()), 0);
         const std::string elsewhere = notes + ".d";
         ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
     }},
};

class PlantedLogFile : public LogFileTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedLogFile, IsRefusedOnceAndTracingGoesOn) {
    const std::string file = folder() + "/sorn_080317_1706_46_000.log";
    const std::string notes = dir.file("notes.txt");
    test::writeFile(notes, "notes\n");
    ASSERT_EQ(::mkdir(dir.file("state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("state/sorn").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    GetParam().plant(folder(), file, notes);
    // An ASSERT or a skip inside the lambda returns from the lambda only, so the test has to stop
    // itself here.
    if (HasFatalFailure() || IsSkipped()) return;
    auto log = std::make_unique<CDbgLog>();
    log->configure(true, true, true);
    for (const char* line : {"one", "two", "three"}) log->write(line);

    const std::string refused = GetParam().folderRefused ? folder() : file;
    EXPECT_EQ(system.messageBoxes(),
              std::vector<std::string>{"sorn Logging Message: *** Refused to log to " + refused});
    EXPECT_EQ(log->logFilePath(), "");
    EXPECT_EQ(test::readFile(notes), "notes\n");
    size_t traced = 0;
    // rfind with position 0 matches only at the start. Trace lines begin with "[" from their
    // timestamp and diagnostics do not, so the sum counts just the three lines.
    for (const std::string& message : system.debugMessages()) traced += message.rfind("[", 0) == 0;
    EXPECT_EQ(traced, 3u);
    struct stat info {};
    // Only the file of another user should be a regular file here, with its content untouched. In
    // the folder cases nothing should exist at this path, and a log file made there by mistake
    // would fail the comparison.
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        EXPECT_EQ(test::readFile(file), "planted\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedLogFile, ::testing::ValuesIn(kPlants),
                         [](const auto& plant) { return std::string(plant.param.name); });

// A log file of the user's own that others can read (an older build's, a copy) is made
// private and used: no refusal, every line lands after what it held.
TEST_F(LogFileTest, OwnFileReadableByOthersIsMadePrivateAndUsed) {
    const std::string file = folder() + "/sorn_080317_1706_46_000.log";
    // create_directories() applies the umask, so the mode is set explicitly afterwards; a folder
    // others can write to would be refused and the file never reached.
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0700);
    test::writeFile(file, "old\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    auto log = std::make_unique<CDbgLog>();
    log->configure(true, true, false);
    for (const char* line : {"one", "two"}) log->write(line);

    EXPECT_TRUE(system.messageBoxes().empty());
    EXPECT_EQ(log->logFilePath(), file);
    const std::string content = test::readFile(file);
    // The old text must still be at the start, which rules out truncation when the file is taken
    // over.
    EXPECT_EQ(content.rfind("old\r\n", 0), 0u);
    EXPECT_NE(content.find("] one\r\n"), std::string::npos);
    EXPECT_NE(content.find("] two\r\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The file layer with one write made short and the next failing, as a disk that fills up.
class FillingDisk final : public platform::fake::ForwardingFileSystem {
public:
    bool armed = false;
    int write(int fd, const void* d, size_t l, size_t& done) override {
        if (!armed) return ForwardingFileSystem::write(fd, d, l, done);
        // Once the short write is done each further write fails. The flag is not reset, so one
        // object serves for one filling only.
        if (shortDone_) return ENOSPC;
        shortDone_ = true;
        // For "second line\r\n", 13 bytes, 13 / 2 = 6, so just "second" reaches the file before
        // the next write fails.
        return ForwardingFileSystem::write(fd, d, l / 2, done);
    }

private:
    bool shortDone_ = false;
};

TEST_F(LogFileTest, ShortAppendOnAFullDiskIsCutBack) {
    const std::string file = dir.file("full.log");
    FillingDisk disk;
    // Declared after the disk, so it is destroyed first and the file layer never refers to a dead
    // object.
    platform::ScopedSeam<platform::posix::FileSystem> seam(disk);
    ASSERT_TRUE(dbgWriteToFile(file, "first\r\n"));
    disk.armed = true;
    EXPECT_FALSE(dbgWriteToFile(file, "second line\r\n"));
    // Needed before the third entry, because an armed disk would go on answering ENOSPC.
    disk.armed = false;
    EXPECT_EQ(test::readFile(file), "first\r\n");
    // The next entry must start right after the 7 bytes of "first\r\n", with neither a fragment
    // nor a gap between them.
    ASSERT_TRUE(dbgWriteToFile(file, "third\r\n"));
    EXPECT_EQ(test::readFile(file), "first\r\nthird\r\n");
    ASSERT_EQ(system.debugMessages().size(), 1u);
    EXPECT_EQ(system.debugMessages()[0], std::string(kSignature) +
                                             "error in call to WriteFile(), file = " + file +
                                             ", errbuf = " + std::strerror(ENOSPC));
}

// A real small filesystem that fills up: every line in the file is whole. Needs a mount
// namespace of its own, so root only.
TEST_F(LogFileTest, FilesystemThatFillsUpKeepsOnlyWholeLines) {
    SORN_NEEDS_ROOT("mount a small tmpfs");
    const std::string mountPoint = dir.file("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    // 27 + 90 + 2 = 119 bytes, which does not divide 16384: 137 lines take 16303 bytes and leave
    // 81, so the line that meets the full disk fits only in part.
    const std::string line = "[Mon Mar 03 07:05:09 2008] " + std::string(90, 'x') + "\r\n";
    // The namespace change stays in the child, and the mount goes away with it when it exits.
    const pid_t child = ::fork();
    if (child == 0) {
        // A new namespace inherits shared mount propagation, so everything is made private before
        // the tmpfs is mounted; otherwise the mount could spread back to the system. Exit code 77
        // tells the parent to skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sorn-test", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) {
            std::_Exit(77);
        }
        const std::string file = mountPoint + "/full.log";
        int refusedInARow = 0;
        // Going on until three refusals in a row also checks that repeated failures on the full
        // disk leave nothing behind. The count of 10000 only bounds the loop.
        for (int i = 0; i < 10000 && refusedInARow < 3; ++i) {
            refusedInARow = dbgWriteToFile(file, line) ? 0 : refusedInARow + 1;
        }
        const std::string content = test::readFile(file);
        // An empty file would pass the length check, as 0 % 119 is 0, so it is excluded. The
        // length check comes before the comparison, which then rebuilds the expected text to
        // exactly the same size.
        const bool whole = refusedInARow == 3 && !content.empty() &&
                           content.size() % line.size() == 0 && content == [&] {
                               std::string lines;
                               while (lines.size() < content.size()) lines += line;
                               return lines;
                           }();
        // _Exit skips exit handlers and static destructors, which belong to the parent's copy of
        // the test program.
        std::_Exit(whole ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a torn line stayed in the file";
}

// File mutexes whose wait returns only when every expected caller is waiting at once (or
// after a safety limit): a lock held across the wait keeps them from all getting there.
class GatheringMutexes final : public platform::FileMutexes {
public:
    explicit GatheringMutexes(int expected) : expected_(expected) {}
    // Each call gives a new object, but all of them count in the shared owner, which must
    // therefore outlive them.
    std::unique_ptr<platform::FileMutex> open(const std::string&, platform::SysError&) override {
        return std::make_unique<Gathering>(*this);
    }
    int mostAtOnce() const {
        std::lock_guard<std::mutex> hold(lock_);
        return most_;
    }

private:
    struct Gathering final : platform::FileMutex {
        explicit Gathering(GatheringMutexes& owner) : owner_(owner) {}
        platform::WaitOutcome wait(int) override {
            std::unique_lock<std::mutex> hold(owner_.lock_);
            ++owner_.waiting_;
            owner_.most_ = std::max(owner_.most_, owner_.waiting_);
            owner_.changed_.notify_all();
            // Sleeping gives up the lock, so further callers can come in and be counted. The
            // condition looks at most_, which never falls: waiting_ drops as soon as the first
            // caller leaves, and a slower one would then sleep out the full second.
            owner_.changed_.wait_for(hold, std::chrono::seconds(1),
                                     [&] { return owner_.most_ >= owner_.expected_; });
            --owner_.waiting_;
            // No caller is ever told that it holds the mutex, which is why release() has nothing
            // to do.
            return platform::WaitOutcome::TimedOut;
        }
        void release() override {}
        GatheringMutexes& owner_;
    };
    const int expected_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int waiting_ = 0;
    int most_ = 0;
};

// If the logger kept a lock of its own during the wait, the threads would come one by one, each
// sitting out its second, and the highest count would be 1 instead of 6.
TEST_F(LogFileTest, EachCallerWaitsForTheFileMutexOnItsOwn) {
    constexpr int kThreads = 6;
    GatheringMutexes gathering(kThreads);
    platform::ScopedSeam<platform::FileMutexes> seam(gathering);
    auto logger = fileLogger();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&] { logger->write("busy"); });
    // The threads use the logger by reference, and the count is final only once all of them are
    // done.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(gathering.mostAtOnce(), kThreads);
}

}  // namespace
}  // namespace sorn
