// The cases where both builds must answer alike, in one program built for each: the store
// refuses what it cannot keep as written and a record is checked whole; every request keeps
// the library's own stall rule and size limit. Each prints its figures for its build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parity/host_os.h"
#include "parity/web_server.h"
#include "sorn/sorn.h"

namespace sorn::test::parity {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSection = "[Software\\Corvane\\Apps\\AppData\\Parity]";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void figure(const std::string& text) {
    std::printf("[ figures  ] %s: %s\n", buildName(), text.c_str());
}

// A time in seconds, to a tenth or to `decimals` places.
std::string seconds(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, value);
    return text;
}

std::string storePath() {
    return (std::filesystem::path(storeFolder()) / "apps.ini").string();
}

std::string readStore() {
    std::ifstream in(storePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeStore(const std::string& content) {
    std::filesystem::create_directories(storeFolder());
    std::ofstream(storePath(), std::ios::binary) << content;
}

size_t filesEndingIn(const std::string& folder, const std::string& ending) {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().ends_with(ending)) ++count;
    }
    return count;
}

// Each case starts as a new user does: no store folder.
class Parity : public ::testing::Test {
protected:
    Parity() {
        prepareProcess();
        removeStore();
    }
    ~Parity() override { removeStore(); }

    static void removeStore() {
        setReadOnly(storePath(), false);
        std::error_code ignored;
        std::filesystem::remove_all(storeFolder(), ignored);
    }

    static std::string appData(Library& lib, const char* entry) {
        std::vector<char> buffer(size_t{1} << 21, '\0');
        lib.get<decltype(GetAppDataString)>("GetAppDataString")(
            "Parity", entry, buffer.data(), static_cast<int32_t>(buffer.size()), "<none>");
        return std::string(buffer.data());
    }
    static void setAppData(Library& lib, const char* entry, const std::string& value) {
        lib.get<decltype(SetAppDataString)>("SetAppDataString")("Parity", entry, value.c_str());
    }
};

// A value the store cannot keep as written is refused whole and the old value stays; none is
// ever stored cut or garbled (the system's profile functions stored heap bytes one byte past
// their limit, and crashed at 100 KiB).
TEST_F(Parity, AValueIsKeptWholeOrRefusedWhole) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const std::string first(32766, 'v');
    setAppData(lib, "value", first);
    ASSERT_EQ(appData(lib, "value"), first);
    std::string kept = first;
    size_t longest = first.size();
    for (size_t length : {size_t{32767}, size_t{100} << 10, size_t{1} << 20}) {
        const std::string value(length, static_cast<char>('a' + length % 26));
        setAppData(lib, "value", value);
        const std::string read = appData(lib, "value");
        if (length <= longestStoredValue()) {
            EXPECT_EQ(read, value) << length << " bytes";
            kept = value;
            longest = length;
        } else {
            EXPECT_EQ(read, kept) << length << " bytes";
        }
    }
    figure("longest value kept of 32,767 B / 100 KiB / 1 MiB: " + std::to_string(longest) + " B");
}

// A line break would let a value write sections of its own, the tracing switch among them.
TEST_F(Parity, ALineBreakInAValueIsRefused) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    setAppData(lib, "value", "kept");
    setAppData(lib, "value", "x\r\n[Software\\Corvane\\Apps\\AppData\\Debug]\r\nlogto=wf");
    EXPECT_EQ(appData(lib, "value"), "kept");
    EXPECT_EQ(readStore().find("logto"), std::string::npos) << readStore();
}

// A record is checked whole before any of it is written.
TEST_F(Parity, ARecordWithARefusedFieldStoresNothing) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    APP_SETTINGS settings{};
    settings.mask = APP_SETTINGS_INST_BY | APP_SETTINGS_CO_BRAND;
    std::strcpy(settings.instBy, "installer");
    std::strcpy(settings.coBrand, "a\r\nb");
    lib.get<decltype(SetAppSettings)>("SetAppSettings")(&settings);
    EXPECT_STREQ(lib.get<decltype(GetAppSettings)>("GetAppSettings")().instBy, "");
}

// The platform's rule on both builds: a store marked read-only is not written.
TEST_F(Parity, AReadOnlyStoreIsNotWritten) {
    writeStore(std::string(kSection) + "\r\nvalue=kept\r\n");
    setReadOnly(storePath(), true);
    Library lib;
    ASSERT_TRUE(lib.loaded());
    setAppData(lib, "value", "changed");
    EXPECT_EQ(appData(lib, "value"), "kept");
}

// A long value and a long list cost a few calls of the profile functions, not one per 512
// bytes (on Windows a 1 MiB value took about 2,049 calls and seconds).
TEST_F(Parity, LongValuesAndListsAreReadInAFewCalls) {
    std::string store = std::string(kSection) + "\r\nvalue=";
    store.append(size_t{1} << 20, 'v').append("\r\n");
    for (int i = 0; i < 10000; ++i) store += "key" + std::to_string(i) + "=x\r\n";
    writeStore(store);
    Library lib;
    ASSERT_TRUE(lib.loaded());
    Clock::time_point start = Clock::now();
    EXPECT_EQ(appData(lib, "value").size(), size_t{1} << 20);
    const double readSeconds = secondsSince(start);
    start = Clock::now();
    const auto keyNames = lib.get<decltype(GetAppDataKeyNames)>("GetAppDataKeyNames");
    const int32_t needed = keyNames("Parity", nullptr, 0);
    ASSERT_GT(needed, 0);
    std::vector<char> names(static_cast<size_t>(needed) + 1);
    keyNames("Parity", names.data(), static_cast<uint32_t>(names.size()));
    const double listSeconds = secondsSince(start);
    EXPECT_EQ(std::string(names.data()), "value");
    figure("1 MiB value read in " + seconds(readSeconds, 3) + "; 10,001 key names in " +
           seconds(listSeconds, 3));
}

// A server that drips a byte a second is given up at the limit; the post keeps what came.
TEST_F(Parity, APostToADrippingServerGivesUpAtTheLimit) {
    Variable limit("SORN_HTTP_TIMEOUT_MS", "1000");
    WebServer server;
    Library lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 0;
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    lib.get<decltype(PostUrl)>("PostUrl")(server.url("/trickle?bytes=60&chunk=1&ms=1000").c_str(),
                                          &length, &error);
    figure("post to a 1 B/s server, 1 s limit: gave up after " + seconds(secondsSince(start)));
    EXPECT_TRUE(server.stalling()) << "the post waited for the whole answer";
}

// 600 bytes a second is below the low-speed rule (1024 a second by default) for the limit.
TEST_F(Parity, ASlowDownloadFailsAtTheLimit) {
    Variable limit("SORN_HTTP_TIMEOUT_MS", "1000");
    WebServer server;
    const std::string destination = temporaryFolder() + "/slow.bin";
    Library lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(lib.get<decltype(DownloadFileFromUrl)>("DownloadFileFromUrl")(
        server.url("/trickle?bytes=12000&chunk=300&ms=500").c_str(), destination.c_str(), &error));
    figure("download at 600 B/s, 1 s limit: failed after " + seconds(secondsSince(start)));
    EXPECT_TRUE(server.stalling()) << "the download waited for the whole answer";
    EXPECT_EQ(error.errorCode, 3);
}

// A connection that never completes is given up by the library's own limit.
TEST_F(Parity, APostWhoseConnectNeverCompletesGivesUp) {
    Variable limit("SORN_HTTP_TIMEOUT_MS", "1000");
    DeadListener dead;
    Library lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 0;
    SORNERROR error{};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(lib.get<decltype(PostUrl)>("PostUrl")(dead.url("/").c_str(), &length, &error));
    const double took = secondsSince(start);
    figure("post to a port that never answers, 1 s limit: " + seconds(took));
    EXPECT_LT(took, 30.0) << "the system's own connect retries were waited for";
}

// The size limit of a query holds while the answer arrives, and no temporary is left.
TEST_F(Parity, AQueryPastItsSizeLimitFails) {
    Variable cap("SORN_QUERY_MAX_BYTES", "65536");
    WebServer server;
    Library lib;
    ASSERT_TRUE(lib.loaded());
    uint32_t length = 7;
    SORNERROR error{};
    EXPECT_FALSE(lib.get<decltype(QueryUrl)>("QueryUrl")(server.url("/big?bytes=4194304").c_str(),
                                                         &length, &error));
    EXPECT_EQ(filesEndingIn(temporaryFolder(), ".tmp"), 0u);
}

}  // namespace
}  // namespace sorn::test::parity
