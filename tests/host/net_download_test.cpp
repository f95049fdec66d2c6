// The download exports through the loaded library against the loopback server: results,
// error records, sizes and checksums, the exact trace lines and the cache-buster the
// server sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "net/crc32_kernel.h"
#include "sorn/net.h"
#include "support/host_library.h"
#include "support/loopback_server.h"

namespace sorn::test {
namespace {

using Download = bool(const char*, const char*, LPSORNERROR);
using DownloadEx = bool(const char*, const char*, uint32_t*, char*, int32_t, LPSORNERROR);

// Starts the entry and exit lines of the plain form's trace; the parameter lines between them go
// without it. The tests compare whole lines, so the odd spacing is part of what is checked.
constexpr const char* kSignature =
    "DownloadFileFromUrl( LPCSTR srcURL, LPCSTR destFileNamePath, LPSORNERROR er) - ";
// The same prefix for the extended form, whose trace also has a checksumBufLen line and puts the
// downloaded size in its exit line.
constexpr const char* kSignatureEx =
    "DownloadFileFromUrlEx( LPCSTR srcURL, LPCSTR destFileNamePath, DWORD *filesize, char "
    "*checksum, int checksumBufLen, LPSORNERROR er) - ";
// How the trace prints an error record after a success. The line break at its end belongs to the
// same message as the exit text before it, so it adds no element to the expected lists.
constexpr const char* kCleared = "Error code: 0; Ext Error code: 0x0; Error message: ''\r\n";

uint32_t crcOf(const std::string& bytes) {
    // The kernel works on the raw register, so the usual CRC-32 start value of all ones and the
    // final inversion are applied here. With no bytes the register stays 0xFFFFFFFF and the result
    // is 0, which is why an empty download is expected to read "0x0".
    return ~net::crc32Advance(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

// Bytes whose CRC-32 lies in 0x1000..0xFFFF: four hexadecimal digits, four leading zeros.
std::string bytesWithShortCrc(uint32_t& crc) {
    // The fixed text is 10 characters long and the four dots after it, at offsets 10 to 13, are
    // the room that the counter overwrites.
    std::string bytes = "short crc ....";
    // The loop needs no bound: four varying bytes after a fixed start reach each CRC-32 value
    // exactly once. The range holds 61,440 of the 2^32 values, so about one try in 70,000 hits.
    for (uint32_t n = 0;; ++n) {
        std::memcpy(bytes.data() + 10, &n, 4);
        crc = crcOf(bytes);
        // On return `crc` already belongs to the bytes handed back, so the caller need not compute
        // it again.
        if (crc >= 0x1000 && crc <= 0xFFFF) return bytes;
    }
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order; sorting lets callers compare the result
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// The server lives as long as the suite, while each test gets a new sandbox. The server's request
// log therefore carries over from test to test, and a test that looks at requests has to clear it
// first.
class NetDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LoopbackServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Tracing to the debugger output and, when asked, the cache-bust switch on.
    void traceAndBust(bool bust) {
        std::string debug = "[Software\\Corvane\\Apps\\AppData\\Debug]\nlogto=w\n";
        // Added before the single write, so that both keys stand under the one section header.
        if (bust) debug += "cachebust=T\n";
        box.writeStore(debug);
        box.debug();
    }

    static inline LoopbackServer* server = nullptr;
    HostSandbox box;
};

TEST_F(NetDownload, TracedDownloadWithCacheBuster) {
    traceAndBust(true);
    server->setFile("a.bin", "content of a");
    server->clearRequests();
    const std::string url = server->url("/file/a.bin");
    // Nothing in the test creates x or y, so a success also shows that the download makes the
    // missing parent folders.
    const std::string destination = box.root() + "/x/y/a.bin";
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        // Filled with a non-zero pattern so that the zeros expected below can only come from the
        // call itself.
        std::memset(&er, 0x5A, sizeof er);
        EXPECT_TRUE(
            lib.get<Download>("DownloadFileFromUrl")(url.c_str(), destination.c_str(), &er));
        EXPECT_EQ(er.errorCode, 0);
        EXPECT_EQ(er.extErrorCode, 0u);
        // Compares all 512 bytes, not just up to the first zero: a success has to clear the whole
        // message, and a lone terminator at its start would fail here.
        EXPECT_EQ(std::string(er.errorMessage, 512), std::string(512, '\0'));
    }));
    EXPECT_EQ(readFile(destination), "content of a");
    const auto requests = server->requests();
    // An assertion that stops the test, because the next check indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::regex_match(requests[0].target, std::regex(R"(/file/a\.bin\?rnd=\d{1,5})")))
        << requests[0].target;
    // The trace shows the URL as the caller passed it, without the rnd parameter that the server
    // received.
    EXPECT_EQ(
        traceMessages(box.debug().messages()),
        (std::vector<std::string>{
            std::string(kSignature) + "Entering Function: . Parameters:",
            "   srcURL           = " + url,
            "   destFileNamePath = " + destination,
            std::string(kSignature) + "Exiting Function: , Returning TRUE\r\ner = " + kCleared,
        }));
}

TEST_F(NetDownload, TracedFailureOfTheExtendedForm) {
    traceAndBust(false);
    server->clearRequests();
    const std::string url = server->url("/status/404");
    const std::string destination = box.root() + "/keep.bin";
    writeFile(destination, "existing bytes");
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        // Starts at a value that no failure reports, so the 0 below shows that the call writes the
        // size even when it fails.
        uint32_t size = 99;
        char checksum[11];
        std::memset(checksum, 'Z', sizeof checksum);
        EXPECT_FALSE(lib.get<DownloadEx>("DownloadFileFromUrlEx")(url.c_str(), destination.c_str(),
                                                                  &size, checksum, 11, &er));
        EXPECT_EQ(size, 0u);
        // Read with an explicit length, since the buffer holds no terminator. Unlike the size, the
        // checksum is left untouched by a failure.
        EXPECT_EQ(std::string(checksum, 11), std::string(11, 'Z'));
        EXPECT_EQ(er.errorCode, 3);
        EXPECT_STREQ(er.errorMessage, "URLDownloadToFile() failed");
    }));
    EXPECT_EQ(readFile(destination), "existing bytes");
    // Five sandbox folders and keep.bin make six; a partial download left beside the destination
    // would make seven.
    EXPECT_EQ(namesIn(box.root()).size(), 6u);  // the sandbox folders and keep.bin, nothing else
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/status/404");  // cache-bust off
    EXPECT_EQ(traceMessages(box.debug().messages()),
              (std::vector<std::string>{
                  std::string(kSignatureEx) + "Entering Function: . Parameters:",
                  "   srcURL           = " + url,
                  "   destFileNamePath = " + destination,
                  "   checksumBufLen = 11",
                  std::string(kSignatureEx) +
                      "Exiting Function: , Returning FALSE, downloadedSize = 0\r\ner = Error code: "
                      "3; Ext Error code: 0x0; Error message: 'URLDownloadToFile() failed'\r\n",
              }));
}

TEST_F(NetDownload, ChecksumTextsAndTheirCopyRule) {
    uint32_t crc = 0;
    const std::string bytes = bytesWithShortCrc(crc);
    char hex[16];
    // Printed without padding, so a CRC of 0x1A2B gives "0x1A2B" and not "0x00001A2B".
    std::snprintf(hex, sizeof hex, "0x%X", crc);
    const std::string text = hex;
    // The table below relies on a text of exactly six characters: length 6 is its exact fit and
    // length 7 leaves room for one zero.
    ASSERT_EQ(text.size(), 6u);
    server->setFile("short.bin", bytes);
    server->setFile("empty.bin", "");
    const std::string folder = box.root();
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        auto* download = lib.get<DownloadEx>("DownloadFileFromUrlEx");
        SORNERROR er;
        const std::string url = server->url("/file/short.bin");
        const std::string path = folder + "/short.bin";
        struct Case {
            int32_t length;
            std::string expected;  // the buffer's first length + 1 bytes ('Z' is untouched)
        };
        // The copy acts like strncpy: length 11 gives six characters and five zeros, length 4 cuts
        // the text, and length 6 fills the buffer with no terminator. The Z after each shows that
        // nothing is written past the length. For -1 there is no byte to compare, so that row
        // rests on the result and the size.
        const Case cases[] = {
            {11, text + std::string(5, '\0') + "Z"},
            {4, text.substr(0, 4) + "Z"},
            {6, text + "Z"},
            {7, text + std::string(1, '\0') + "Z"},
            {0, "Z"},
            {-1, ""},
        };
        for (const Case& c : cases) {
            char checksum[16];
            std::memset(checksum, 'Z', sizeof checksum);
            uint32_t size = 0;
            EXPECT_TRUE(download(url.c_str(), path.c_str(), &size, checksum, c.length, &er));
            // The size is that of the whole download, however short the checksum buffer is.
            EXPECT_EQ(size, bytes.size());
            EXPECT_EQ(std::string(checksum, c.expected.size()), c.expected) << c.length;
        }
        // Both outputs may be null, even with a length of 11 that claims room for a checksum.
        EXPECT_TRUE(download(url.c_str(), path.c_str(), nullptr, nullptr, 11, &er));

        char checksum[11];
        uint32_t size = 7;
        EXPECT_TRUE(download(server->url("/file/empty.bin").c_str(), (folder + "/e.bin").c_str(),
                             &size, checksum, 11, &er));
        EXPECT_EQ(size, 0u);
        EXPECT_STREQ(checksum, "0x0");
    }));
}

TEST_F(NetDownload, EmptyTextsFailWithoutNetworkAccess) {
    server->clearRequests();
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        // Null and empty count alike as missing. With both texts missing the extended code is 3
        // and there is a message; with only the destination missing, as in the next call, it is 2
        // and the message is empty.
        EXPECT_FALSE(lib.get<Download>("DownloadFileFromUrl")(nullptr, "", &er));
        EXPECT_EQ(er.errorCode, 5);
        EXPECT_EQ(er.extErrorCode, 3u);
        EXPECT_STREQ(er.errorMessage, "Some Error");
        EXPECT_FALSE(lib.get<Download>("DownloadFileFromUrl")("http://127.0.0.1/", nullptr, &er));
        EXPECT_EQ(er.errorCode, 5);
        EXPECT_EQ(er.extErrorCode, 2u);
        EXPECT_STREQ(er.errorMessage, "");
        // Both texts are present here, so the call gets as far as the URL itself: the code is 3,
        // as for a failed transfer, but the message adds the syntax result.
        EXPECT_FALSE(lib.get<Download>("DownloadFileFromUrl")("not a url", "/tmp/x", &er));
        EXPECT_EQ(er.errorCode, 3);
        EXPECT_STREQ(er.errorMessage, "URLDownloadToFile() failed (hr == MK_E_SYNTAX)");
    }));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(NetDownload, MisbehavingServersLeaveTheDestinationAlone) {
    // Cuts the wait on a silent server to one second; it has to be set before the run starts.
    box.env["SORN_HTTP_TIMEOUT_MS"] = "1000";
    const std::string destination = box.root() + "/keep.bin";
    writeFile(destination, "existing bytes");
    const std::vector<std::string> urls = {
        server->url("/short"),
        server->resetUrl(),
        server->url("/stall"),
        server->url("/loop"),
        server->url("/chain/11"),
        server->url("/status/503"),
        server->url("/redirect?to=file:///etc/passwd"),
        "http://127.0.0.1:1/",
        server->url("/body?pad=" + std::string(100 * 1024, 'u')),
    };
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        for (const std::string& url : urls) {
            SORNERROR er;
            uint32_t size = 5;
            char checksum[11] = "unchanged";
            EXPECT_FALSE(lib.get<DownloadEx>("DownloadFileFromUrlEx")(
                url.c_str(), destination.c_str(), &size, checksum, 11, &er))
                << url.substr(0, 60);
            // The last URL is over 100 KiB long, so failure messages quote only its first 60
            // characters.
            EXPECT_EQ(er.errorCode, 3) << url.substr(0, 60);
            EXPECT_STREQ(er.errorMessage, "URLDownloadToFile() failed") << url.substr(0, 60);
            EXPECT_EQ(size, 0u);
            EXPECT_STREQ(checksum, "unchanged");
        }
    }));
    EXPECT_EQ(readFile(destination), "existing bytes");
    // The full listing also shows that none of the failed transfers left a temporary file behind.
    EXPECT_EQ(namesIn(box.root()),
              (std::vector<std::string>{"config", "data", "home", "keep.bin", "run", "tmp"}));
}

TEST_F(NetDownload, BodyOf256MiB) {
    const std::string destination = box.root() + "/big.bin";
    // 268,435,456 bytes, which still fits the 32-bit size output.
    const size_t bytes = size_t{256} << 20;
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        SORNERROR er;
        uint32_t size = 0;
        char checksum[11];
        EXPECT_TRUE(lib.get<DownloadEx>("DownloadFileFromUrlEx")(
            server->url("/big?bytes=" + std::to_string(bytes)).c_str(), destination.c_str(), &size,
            checksum, 11, &er));
        EXPECT_EQ(size, bytes);
        char expected[16];
        // Builds the whole pattern in memory to get the expected checksum independently of the
        // downloaded file.
        std::snprintf(expected, sizeof expected, "0x%X",
                      crcOf(LoopbackServer::patternBytes(bytes)));
        EXPECT_STREQ(checksum, expected);
    }));
    EXPECT_EQ(std::filesystem::file_size(destination), bytes);
}

}  // namespace
}  // namespace sorn::test

namespace sorn::test {
namespace {

// A header block too large, a URL of 1 MiB, a stall: the text of a failed transfer, never
// the out-of-memory one, and the old destination untouched, its mode included.
TEST_F(NetDownload, FailuresLeaveTheOldDestinationAsItWas) {
    box.env["SORN_HTTP_TIMEOUT_MS"] = "1000";
    // A folder of its own, so that the listing at the end can expect the one file and nothing
    // else.
    const std::string folder = box.tempFolder() + "/dl";
    std::filesystem::create_directories(folder);
    const std::string destination = folder + "/kept.bin";
    writeFile(destination, "old content");
    // Neither the 0644 a new file gets under the common umask 022 nor the 0600 of mkstemp, so a
    // file swapped in for the old one would show by its mode.
    std::filesystem::permissions(destination, std::filesystem::perms(0640));
    const std::string urls[] = {
        server->faultUrl("/big-header"),
        server->url("/body?x=" + std::string(1 << 20, 'u')),
        server->faultUrl("/trickle"),
        server->faultUrl("/status-close"),
    };
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        for (const std::string& url : urls) {
            SORNERROR er;
            EXPECT_FALSE(
                lib.get<Download>("DownloadFileFromUrl")(url.c_str(), destination.c_str(), &er))
                << url.substr(0, 60);
            EXPECT_EQ(er.errorCode, 3);
            EXPECT_STREQ(er.errorMessage, "URLDownloadToFile() failed") << url.substr(0, 60);
        }
    }));
    EXPECT_EQ(readFile(destination), "old content");
    EXPECT_EQ(std::filesystem::status(destination).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"kept.bin"});
}

// sornctl download into a FIFO (as into a device): the FIFO stays, nothing hangs, and the
// command says why it failed.
TEST_F(NetDownload, AFifoAtTheDestinationStaysAndTheFailureSaysWhy) {
    const std::string destination = box.root() + "/fifo";
    // A plain open of a FIFO for writing blocks until a reader comes, and none does here; a
    // command that opened the destination would hang.
    ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0);
    const CommandRun run =
        sornctl(box, "download '" + server->url("/body?size=10") + "' '" + destination + "'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("the destination exists and is not a regular file"),
              std::string::npos)
        << run.output;
    struct stat info {};
    // Looks at the entry itself without opening it or following a link, so a replacement of any
    // other kind would be noticed.
    ASSERT_EQ(::lstat(destination.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace sorn::test
