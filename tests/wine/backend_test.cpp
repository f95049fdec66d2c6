// The Win32 backend on the system's own calls: named mutexes with the wait limit and the
// abandoned case, the share modes of the opens, the error texts, the file routines of the
// core on real paths, temporary files, the socket start and the cookie store.
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

#include <string>
#include <thread>

#include "core/file_routines.h"
#include "platform/cookie_jar.h"
#include "platform/file_mutex.h"
#include "platform/files.h"
#include "platform/host_lookup.h"
#include "platform/multibyte.h"
#include "platform/system.h"
#include "platform/temp_files.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::FileHandle;
using platform::OpenMode;
using platform::WaitOutcome;

// Mutex names are seen by other processes, so the process id keeps two runs at the same time from
// meeting on one name.
std::string uniqueName(const char* what) {
    return std::string("sorn-test-") + what + "-" + std::to_string(::GetCurrentProcessId()) +
           ".log";
}

TEST(Win32FileMutex, OneNameIsOneMutexAndTheWaitGivesUp) {
    const std::string name = uniqueName("busy");
    // Starts at 1 so that the check below shows that open set it.
    platform::SysError error = 1;
    auto holder = platform::FileMutexes::real().open(name, error);
    ASSERT_TRUE(holder);
    EXPECT_EQ(error, platform::kOk);
    // A wait of 0 ms only tries. This thread now owns the mutex and could take it again without
    // blocking, which is why the rivals below run in threads of their own.
    ASSERT_EQ(holder->wait(0), WaitOutcome::Signalled);

    // A mutex is held by a thread: another thread waiting on the same name gives up.
    WaitOutcome other = WaitOutcome::Signalled;
    // Joined at once, so `other` is written before it is read and the two threads never use
    // `error` together.
    std::thread([&] {
        auto waiter = platform::FileMutexes::real().open(name, error);
        ASSERT_TRUE(waiter);
        other = waiter->wait(200);
    }).join();
    EXPECT_EQ(other, WaitOutcome::TimedOut);

    holder->release();
    std::thread([&] {
        auto waiter = platform::FileMutexes::real().open(name, error);
        other = waiter->wait(200);
        // Released on the thread that took it, as Windows lets only the owner release a mutex.
        waiter->release();
    }).join();
    EXPECT_EQ(other, WaitOutcome::Signalled);
}

TEST(Win32FileMutex, AHolderThatEndsLeavesItAbandonedToTheNextWaiter) {
    const std::string name = uniqueName("abandoned");
    // ExitThread ends the thread without running the destructors of its C++ locals, so `holder`
    // gets no chance to release the mutex.
    std::thread([&] {
        platform::SysError error = 0;
        auto holder = platform::FileMutexes::real().open(name, error);
        ASSERT_EQ(holder->wait(0), WaitOutcome::Signalled);
        // Not released: the handle is closed as the thread ends, still owning the mutex.
        ::ExitThread(0);
    }).join();
    platform::SysError error = 0;
    auto next = platform::FileMutexes::real().open(name, error);
    ASSERT_TRUE(next);
    // An abandoned wait still makes the waiter the owner, so it has to release like any other.
    EXPECT_EQ(next->wait(2000), WaitOutcome::Abandoned);
    next->release();
    // The abandoned state is reported once; after a proper release the next wait is an ordinary
    // one.
    EXPECT_EQ(next->wait(0), WaitOutcome::Signalled);
    next->release();
}

TEST(Win32Files, AnAppendSharesNothingAndAReadSharesReading) {
    TempDir dir;
    const std::string path = dir.file("shared.log");
    auto& files = platform::Files::real();
    FileHandle append = 0;
    ASSERT_EQ(files.open(path, OpenMode::AppendExclusive, append), platform::kOk);
    FileHandle second = 0;
    // Windows checks share modes for each open, even within one process, so a single test can play
    // both sides.
    EXPECT_EQ(files.open(path, OpenMode::ReadShared, second), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(files.open(path, OpenMode::AppendExclusive, second), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(files.write(append, "line\r\n", 6), platform::kOk);
    uint64_t size = 0;
    ASSERT_EQ(files.size(append, size), platform::kOk);
    // Four letters and the two bytes of the line end.
    EXPECT_EQ(size, 6u);
    // Moves to offset 6, the end just measured, so that "more" follows the first line.
    ASSERT_EQ(files.seek(append, size), platform::kOk);
    ASSERT_EQ(files.write(append, "more", 4), platform::kOk);
    ASSERT_EQ(files.close(append), platform::kOk);

    FileHandle reader = 0;
    FileHandle sequential = 0;
    ASSERT_EQ(files.open(path, OpenMode::ReadShared, reader), platform::kOk);
    ASSERT_EQ(files.open(path, OpenMode::ReadSequential, sequential), platform::kOk);
    // Now the readers stand in the way: they share reading only, and an append wants the file to
    // itself.
    EXPECT_EQ(files.open(path, OpenMode::AppendExclusive, second), ERROR_SHARING_VIOLATION);
    char text[32] = {};
    size_t got = 0;
    ASSERT_EQ(files.read(sequential, text, sizeof text, got), platform::kOk);
    // The ten bytes come back with \r\n intact, so neither writing nor reading translates line
    // ends.
    EXPECT_EQ(std::string(text, got), "line\r\nmore");
    EXPECT_EQ(files.close(reader), platform::kOk);
    EXPECT_EQ(files.close(sequential), platform::kOk);

    EXPECT_EQ(files.open(dir.file("missing.txt"), OpenMode::ReadShared, reader),
              ERROR_FILE_NOT_FOUND);
}

TEST(Win32System, ErrorTextsLoseTheirLineEnd) {
    char text[kErrorTextSize];
    formatErrorText(text, ERROR_FILE_NOT_FOUND);
    const std::string missing = text;
    // More than two characters means that there is text beyond a bare line end, and that back()
    // has something to return.
    ASSERT_GT(missing.size(), 2u);
    EXPECT_NE(missing.back(), '\n');
    EXPECT_NE(missing.back(), '\r');
    formatErrorText(text, 0x7FFFFF);  // no message for this code
    // The buffer still held the previous message, so an unknown code must clear it.
    EXPECT_STREQ(text, "");
}

TEST(Win32System, FoldersAndTheExecutable) {
    auto& system = platform::System::real();
    EXPECT_EQ(system.separator(), '\\');
    const std::string local = system.localAppDataFolder();
    const std::string roaming = system.roamingAppDataFolder();
    ASSERT_FALSE(local.empty());
    ASSERT_FALSE(roaming.empty());
    // No backslash at the end, unlike the folder that TempFiles gives.
    EXPECT_NE(local.back(), '\\');
    EXPECT_TRUE(fileExists(local));
    EXPECT_NE(local, roaming);
    const std::string exe = system.executablePath();
    // The expected name has 22 characters. A colon in second place shows a full path with a drive
    // letter.
    EXPECT_EQ(exe.substr(exe.size() - 22), "wine_backend_tests.exe") << exe;
    EXPECT_EQ(exe[1], ':') << exe;
}

TEST(Win32System, EnvironmentSeesValuesSetAtRunTime) {
    ASSERT_TRUE(::SetEnvironmentVariableA("SORN_WINE_PROBE", "x y"));
    // SetEnvironmentVariableA changes the environment of the process but not the copy the C
    // runtime keeps for getenv, so the value has to be read from the system.
    EXPECT_EQ(platform::System::real().environment("SORN_WINE_PROBE"), "x y");
    ::SetEnvironmentVariableA("SORN_WINE_PROBE", nullptr);
    EXPECT_EQ(platform::System::real().environment("SORN_WINE_PROBE"), "");
    // Long enough that a small fixed buffer would cut it short.
    const std::string longValue(5000, 'v');
    ::SetEnvironmentVariableA("SORN_WINE_PROBE", longValue.c_str());
    EXPECT_EQ(platform::System::real().environment("SORN_WINE_PROBE"), longValue);
    ::SetEnvironmentVariableA("SORN_WINE_PROBE", nullptr);
}

TEST(Win32FileRoutines, ExistenceSizesAndFolderTrees) {
    TempDir dir;
    const std::string root = dir.path();
    EXPECT_TRUE(fileExists(root));
    EXPECT_TRUE(fileExists(root + "\\"));
    // A missing file reports the size 0, the same as an empty one.
    EXPECT_EQ(fileSize(root + "\\missing.bin"), 0);
    writeFile(root + "\\seven.bin", "1234567");
    EXPECT_EQ(fileSize(root + "\\seven.bin"), 7);
    // The name may be a pattern: s*.bin finds seven.bin, while x*.bin finds nothing.
    EXPECT_TRUE(fileExists(root + "\\s*.bin"));
    EXPECT_FALSE(fileExists(root + "\\x*.bin"));

    // Three levels are missing and the path ends in a backslash, so both are covered by one call.
    const std::string tree = root + "\\a\\b\\c\\";
    EXPECT_TRUE(createDirectoryTree(tree));
    EXPECT_TRUE(fileExists(root + "\\a\\b\\c"));
    EXPECT_TRUE(createDirectoryTree(tree));  // all there: still true
    // The plain call passes on the system's error for an existing folder, which
    // createDirectoryTree above counts as success.
    EXPECT_EQ(platform::Files::real().makeDirectory(root + "\\a"), ERROR_ALREADY_EXISTS);
    // seven.bin is a file, so nothing can be made beneath it.
    EXPECT_FALSE(createDirectory(root + "\\seven.bin\\under"));
}

// Sizes past 2 and 4 GiB are whole, by name and by handle (the runtime's _stat gave a
// negative size for 3 GiB). The file is sparse: no disk is spent on it.
TEST(Win32FileRoutines, SizesPastTwoGiBAreWhole) {
    TempDir dir;
    const std::string path = dir.path() + "\\large.bin";
    // 3 GiB is 3221225472, past the signed 32-bit limit of 2147483647. The second size is
    // 5368709127, which cut to 32 bits would read 1073741831.
    for (const int64_t size : {int64_t{3} << 30, (int64_t{5} << 30) + 7}) {
        // Share mode 0 bars other opens, so this handle is closed before the size is read.
        // CREATE_ALWAYS empties the file left by the first round.
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end{};
        end.QuadPart = size;
        ASSERT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
        // Sets the length at the current position, so the file grows without a byte being written.
        ASSERT_TRUE(::SetEndOfFile(file));
        ::CloseHandle(file);
        EXPECT_EQ(fileSize(path), size);
        platform::FileHandle handle{};
        ASSERT_EQ(platform::Files::real().open(path, OpenMode::ReadShared, handle), platform::kOk);
        uint64_t bytes = 0;
        EXPECT_EQ(platform::Files::real().size(handle, bytes), platform::kOk);
        EXPECT_EQ(bytes, static_cast<uint64_t>(size));
        platform::Files::real().close(handle);
    }
}

TEST(Win32TempFiles, TheSystemNamesAndCreatesTheFile) {
    auto& temp = platform::TempFiles::real();
    const std::string folder = temp.folder();
    ASSERT_FALSE(folder.empty());
    // With the backslash in place a name can be appended directly, as the last check of this test
    // does.
    EXPECT_EQ(folder.back(), '\\');
    std::string first, second;
    ASSERT_EQ(temp.createUnique(folder, first), platform::kOk);
    // The first file already exists by now, so the system has to choose another name.
    ASSERT_EQ(temp.createUnique(folder, second), platform::kOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(folder, 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    // Starts at -1 so that the 0 below must come from statSize.
    int64_t size = -1;
    EXPECT_TRUE(platform::Files::real().statSize(first, size));
    EXPECT_EQ(size, 0);
    ::DeleteFileA(first.c_str());
    ::DeleteFileA(second.c_str());
    EXPECT_NE(temp.createUnique(folder + "no-such-folder\\", first), platform::kOk);
}

TEST(Win32HostLookup, StartsSocketsAndLooksUp) {
    auto& lookup = platform::HostLookup::real();
    // Winsock answers no lookup before it is started; stopSockets at the end is the counterpart.
    ASSERT_EQ(lookup.startSockets(), platform::kOk);
    EXPECT_TRUE(lookup.lookUp("localhost"));
    EXPECT_FALSE(lookup.lookUp(""));
    // The top level name "invalid" is reserved and never resolves.
    EXPECT_FALSE(lookup.lookUp("no-such-host.invalid"));
    lookup.stopSockets();
}

TEST(Win32CookieJar, TheSystemStoreGivesTheSiteCookies) {
    auto& jar = platform::CookieJar::real();
    const std::string url = "http://cookies.sorn.test/prefs/";
    // A store without cookies for the address gives an empty string, not an empty optional, which
    // would compare unequal here.
    EXPECT_EQ(jar.cookiesFor(url), std::string());
    // Without an expiry date these are session cookies, which end with the process, so the check
    // above also holds on the next run.
    ASSERT_TRUE(::InternetSetCookieA(url.c_str(), "UserPreferences", "a%3D1"));
    ASSERT_TRUE(::InternetSetCookieA(url.c_str(), "other", "2"));
    const std::optional<std::string> cookies = jar.cookiesFor(url);
    ASSERT_TRUE(cookies);
    // Each cookie is searched for separately, so their order does not matter; %3D has to come back
    // undecoded.
    EXPECT_NE(cookies->find("UserPreferences=a%3D1"), std::string::npos) << *cookies;
    EXPECT_NE(cookies->find("other=2"), std::string::npos) << *cookies;
    EXPECT_EQ(jar.cookiesFor("http://elsewhere.sorn.test/"), std::string());
}

// The ANSI code page of a western system: every byte is a character of its own.
TEST(Win32Multibyte, SingleByteCodePage) {
    // The expectations hold for code page 1252 only; in a double-byte one some of these bytes
    // would form pairs.
    if (::GetACP() != 1252) GTEST_SKIP() << "code page " << ::GetACP();
    auto& text = platform::multibyte();
    EXPECT_EQ(text.fitLength("\x81\x5C\x81", 2), 2u);
    // The bytes are a, backslash, 0x95, backslash, so the last match is at index 3. In code page
    // 932 the final two would be one character and the answer would be 1.
    EXPECT_EQ(text.findLast("a\\\x95\\", '\\'), 3u);
}

}  // namespace
}  // namespace sorn::test
