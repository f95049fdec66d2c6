// The download routine: its checks, the error record of each outcome, the folders it
// makes and the size it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "net/internet_services.h"
#include "net_fixture.h"

namespace sorn::net {
namespace {

using platform::fake::faults;

class DownloadRoutine : public test::NetFixture {
protected:
    // Fills the record with 0x5A before the call, so a field the routine leaves untouched cannot
    // pass for a zero it wrote. The size pointer may be null.
    bool download(const std::string& url, const std::string& destination, uint32_t* size) {
        std::memset(&er, 0x5A, sizeof er);
        return InternetServices::downloadFileFromURL(url, destination, size, &er);
    }
    SORNERROR er;
};

TEST_F(DownloadRoutine, EmptyTextsAreRefusedWithoutNetworkAccess) {
    // The extended code is a set of bits: 1 for an empty URL, 2 for an empty destination, 3 for
    // both. The message depends on the URL alone, so an empty destination by itself leaves it
    // empty.
    struct Case {
        const char* url;
        const char* destination;
        uint32_t flags;
        const char* message;
    };
    const Case cases[] = {
        {"", "/x/f", 1, "Some Error"},
        {"http://h/", "", 2, ""},
        {"", "", 3, "Some Error"},
    };
    for (const Case& c : cases) {
        uint32_t size = 7;
        EXPECT_FALSE(download(c.url, c.destination, &size));
        EXPECT_EQ(er.errorCode, 5);
        EXPECT_EQ(er.extErrorCode, c.flags);
        EXPECT_STREQ(er.errorMessage, c.message);
        EXPECT_EQ(size, 0u);
    }
    // The refusal comes before the internet service is asked, so the fake has recorded no
    // download.
    EXPECT_TRUE(http.downloads().empty());
}

// The URL and destination are good; the planned code alone decides the outcome. Two codes have a
// text of their own, and 0x80004005 shows the general text for others. The service's code is not
// passed on: the extended code stays 0.
TEST_F(DownloadRoutine, FailuresOfTheDownloadService) {
    struct Case {
        platform::SysError code;
        const char* message;
    };
    const Case cases[] = {
        {platform::fake::kMalformedUrlCode, "URLDownloadToFile() failed (hr == MK_E_SYNTAX)"},
        {platform::fake::kOutOfMemoryCode, "URLDownloadToFile() failed (hr == E_OUTOFMEMORY)"},
        {0x80004005u, "URLDownloadToFile() failed"},
    };
    for (const Case& c : cases) {
        faults().clear();
        faults().fail("URLDownloadToFile", c.code);
        uint32_t size = 7;
        EXPECT_FALSE(download(server->url("/body?size=3"), dir.file("f"), &size));
        EXPECT_EQ(er.errorCode, 3);
        EXPECT_EQ(er.extErrorCode, 0u);
        EXPECT_STREQ(er.errorMessage, c.message);
        EXPECT_EQ(size, 0u);
    }
}

// No failure is planned here, so the codes come from the download service itself. A scheme it does
// not handle, gopher, is reported like a malformed URL, while a redirect from http to a file:
// address is refused with the general text.
TEST_F(DownloadRoutine, RealFailuresMapToTheirMessages) {
    struct Case {
        std::string url;
        const char* message;
    };
    const Case cases[] = {
        {"not a url at all", "URLDownloadToFile() failed (hr == MK_E_SYNTAX)"},
        {"gopher://127.0.0.1/x", "URLDownloadToFile() failed (hr == MK_E_SYNTAX)"},
        {server->url("/status/404"), "URLDownloadToFile() failed"},
        {server->url("/redirect?to=file:///etc/passwd"), "URLDownloadToFile() failed"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(download(c.url, dir.file("f"), nullptr)) << c.url;
        EXPECT_EQ(er.errorCode, 3) << c.url;
        EXPECT_STREQ(er.errorMessage, c.message) << c.url;
    }
}

TEST_F(DownloadRoutine, SuccessClearsTheRecordMakesTheFoldersAndMeasuresTheFile) {
    // Neither x nor x/y exists yet, so the routine has to make two levels of folders.
    const std::string destination = dir.file("x/y/f.bin");
    uint32_t size = 0;
    EXPECT_TRUE(download(server->url("/body?size=1234"), destination, &size));
    EXPECT_EQ(er.errorCode, 0);
    EXPECT_EQ(er.extErrorCode, 0u);
    // Compares all 512 bytes, not just the text up to the terminator, so a 0x5A left further on is
    // caught.
    EXPECT_EQ(std::string(er.errorMessage, sizeof er.errorMessage), std::string(512, '\0'));
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(test::readFile(destination), test::LoopbackServer::patternBytes(1234));
    ASSERT_EQ(http.downloads().size(), 1u);
    // 5000 is the httpTimeoutMs the fixture puts in the settings, which shows that the routine
    // hands the setting on.
    EXPECT_EQ(http.downloads()[0].timeoutMs, 5000);
}

TEST_F(DownloadRoutine, BareFileNameLandsInTheCurrentFolder) {
    // With a null buffer getcwd allocates the text with malloc, hence the free below.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const bool done = download(server->url("/body?size=5"), "bare.bin", nullptr);
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked; later tests would otherwise start in a folder that gets deleted.
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_TRUE(done);
    EXPECT_EQ(test::readFile(dir.file("bare.bin")), "abcde");
}

// An internet service that throws, as a broken system service might.
class ThrowingHttp final : public platform::Http {
public:
    platform::HttpPostResult post(const platform::HttpPost&) override {
        throw std::runtime_error("post");
    }
    platform::DownloadResult download(const platform::DownloadRequest&) override {
        throw std::runtime_error("download");
    }
};

// The exception must not leave the routine. The record gets a fixed text, not the "download"
// carried by the exception, and the size is set to 0 although it came in as 7.
TEST_F(DownloadRoutine, ExceptionIsCodeOne) {
    ThrowingHttp throwing;
    platform::ScopedSeam<platform::Http> seam(throwing);
    uint32_t size = 7;
    EXPECT_FALSE(download("http://h/", dir.file("f"), &size));
    EXPECT_EQ(er.errorCode, 1);
    EXPECT_STREQ(er.errorMessage, "An exception was thrown");
    EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace sorn::net
