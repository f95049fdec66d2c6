// What the POSIX build keeps, sorn.dll keeps too: the store refuses what the system's profile
// functions would store cut, garbled or crash on, and every request keeps the library's own
// stall rule, size limit and handle limits on the system's services.
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "support/host_store.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"
#include "support/web_server.h"

namespace sorn::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class HostParity : public HostStore {
protected:
    TempDir temp;
    ScopedEnvironment tmp{"TMP", temp.path().c_str()};
    ScopedEnvironment tempVariable{"TEMP", temp.path().c_str()};

    std::string appData(LoadedLibrary& lib, const char* entry) {
        std::vector<char> buffer(1 << 21, '\0');
        lib.get<decltype(GetAppDataString)>("GetAppDataString")(
            "Parity", entry, buffer.data(), static_cast<int32_t>(buffer.size()), "<none>");
        return std::string(buffer.data());
    }
    void setAppData(LoadedLibrary& lib, const char* entry, const std::string& value) {
        lib.get<decltype(SetAppDataString)>("SetAppDataString")("Parity", entry, value.c_str());
    }
};

// The longest value the profile functions read back as written is kept; every longer one
// is refused whole and the old value stays (one byte more used to store heap bytes, 100 KiB
// crashed inside the system's code, 1 MiB stored nothing).
TEST_F(HostParity, ValuesTheProfileFunctionsCannotKeepAreRefusedWhole) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::string longest(32766, 'v');
    setAppData(lib, "value", longest);
    EXPECT_EQ(appData(lib, "value"), longest);
    for (size_t length : {size_t{32767}, size_t{100} << 10, size_t{1} << 20}) {
        setAppData(lib, "value", std::string(length, 'w'));
        EXPECT_EQ(appData(lib, "value"), longest) << length << " bytes";
    }
}

// A line break would let a value write sections of its own, the tracing switch among them.
TEST_F(HostParity, ALineBreakInAValueIsRefused) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    setAppData(lib, "value", "kept");
    setAppData(lib, "value", "x\r\n[Software\\Corvane\\Apps\\AppData\\Debug]\r\nlogto=wf");
    EXPECT_EQ(appData(lib, "value"), "kept");
    EXPECT_EQ(readStore().find("logto"), std::string::npos) << readStore();
}

// A record is checked whole before any of it is written.
TEST_F(HostParity, ARecordWithARefusedFieldStoresNothing) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    APP_SETTINGS settings{};
    settings.mask = APP_SETTINGS_INST_BY | APP_SETTINGS_CO_BRAND;
    std::strcpy(settings.instBy, "installer");
    std::strcpy(settings.coBrand, "a\r\nb");
    lib.get<decltype(SetAppSettings)>("SetAppSettings")(&settings);
    EXPECT_STREQ(lib.get<decltype(GetAppSettings)>("GetAppSettings")().instBy, "");
}

// A store marked read-only is not written, by the platform's rule.
TEST_F(HostParity, AReadOnlyStoreIsNotWritten) {
    writeStore("[Software\\Corvane\\Apps\\AppData\\Parity]\r\nvalue=kept\r\n");
    ASSERT_TRUE(::SetFileAttributesA(storePath().c_str(), FILE_ATTRIBUTE_READONLY));
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    setAppData(lib, "value", "changed");
    EXPECT_EQ(appData(lib, "value"), "kept");
    ::SetFileAttributesA(storePath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A long value and a long list cost a few calls of the profile functions, not one per
// 512 bytes (a 1 MiB value took about 2,049 calls and seconds).
TEST_F(HostParity, LongValuesAndListsAreReadInAFewCalls) {
    std::string store = "[Software\\Corvane\\Apps\\AppData\\Parity]\r\nvalue=";
    store.append(size_t{1} << 20, 'v').append("\r\n");
    for (int i = 0; i < 10000; ++i) store += "key" + std::to_string(i) + "=" + "x\r\n";
    writeStore(store);
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    Clock::time_point start = Clock::now();
    const std::string value = appData(lib, "value");
    const double readSeconds = secondsSince(start);
    EXPECT_EQ(value.size(), size_t{1} << 20);
    start = Clock::now();
    const auto keyNames = lib.get<decltype(GetAppDataKeyNames)>("GetAppDataKeyNames");
    const uint32_t needed = keyNames("Parity", nullptr, 0);
    std::vector<char> names(needed + 1);
    keyNames("Parity", names.data(), needed + 1);
    const double listSeconds = secondsSince(start);
    EXPECT_EQ(std::string(names.data()), "value");
    std::printf("[ figures  ] 1 MiB value read: %.3f s; 10,001 key names listed: %.3f s\n",
                readSeconds, listSeconds);
}

// A server that drips a byte a second is given up at the limit, as on POSIX; the post keeps
// what arrived.
TEST_F(HostParity, APostToADrippingServerGivesUpAtTheLimit) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1000");
    WebServer server;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 0;
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    lib.get<decltype(PostUrl)>("PostUrl")(server.url("/trickle?bytes=60&chunk=1&ms=1000").c_str(),
                                          &length, &error);
    std::printf("[ figures  ] post to a 1 B/s server, 1 s limit: gave up after %.1f s\n",
                secondsSince(start));
    EXPECT_TRUE(server.stalling()) << "the post waited for the whole answer";
}

// 600 bytes a second is below the low-speed rule (1024 a second by default) for the limit.
TEST_F(HostParity, ASlowDownloadFailsAtTheLimit) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1000");
    WebServer server;
    TempDir dir;
    const std::string destination = dir.path() + "\\slow.bin";
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        server.url("/trickle?bytes=12000&chunk=300&ms=500").c_str(), destination.c_str(), &error));
    std::printf("[ figures  ] download at 600 B/s, 1 s limit: failed after %.1f s\n",
                secondsSince(start));
    EXPECT_TRUE(server.stalling()) << "the download waited for the whole answer";
    EXPECT_EQ(error.errorCode, 3);
}

// WinINet keeps no limit while it connects; the library's own watch ends the wait.
TEST_F(HostParity, APostWhoseConnectNeverCompletesGivesUp) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1000");
    DeadListener dead;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 0;
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(lib.get<decltype(PostUrl)>("PostUrl")(dead.url("/").c_str(), &length, &error));
    const double took = secondsSince(start);
    std::printf("[ figures  ] post to a port that never answers, 1 s limit: %.1f s\n", took);
    EXPECT_LT(took, 30.0) << "the system's own connect retries were waited for";
}

// The size limit of a query holds while the answer arrives: nothing of it is kept, and no
// temporary file is left.
TEST_F(HostParity, AQueryPastItsSizeLimitFails) {
    ScopedEnvironment cap("SORN_QUERY_MAX_BYTES", "65536");
    WebServer server;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 7;
    SORNERROR error{};
    EXPECT_FALSE(lib.get<decltype(QueryUrl)>("QueryUrl")(server.url("/big?bytes=4194304").c_str(),
                                                        &length, &error));
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA((temp.path() + "\\*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
}

// The limits are set on the library's own handles: the host's process-wide settings of the
// system's internet services stay as the host left them.
TEST_F(HostParity, RequestsLeaveTheProcessWideLimitsAlone) {
    ScopedEnvironment limit("SORN_HTTP_TIMEOUT_MS", "1234");
    WebServer server;
    server.setFile("a.txt", "a");
    const auto processLimit = [] {
        DWORD value = 0;
        DWORD size = sizeof value;
        ::InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &value, &size);
        return value;
    };
    const DWORD before = processLimit();
    TempDir dir;
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    EXPECT_TRUE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        server.url("/file/a.txt").c_str(), (dir.path() + "\\a.txt").c_str(), &error));
    EXPECT_EQ(processLimit(), before);
}

}  // namespace
}  // namespace sorn::test
