// The file reader: the whole file under its mutex, cut at a 0 byte, and the debugger
// message of every failed step.
#include "net/file_reader.h"

#include <cerrno>
#include <cstring>

#include "support/core_fixture.h"

namespace sorn::net {
namespace {

using platform::fake::faults;
using FileReader = test::CoreFixture;

// The start of each debugger message, compared letter for letter, spaces included.
constexpr const char* kSignature =
    "FileServices::_reallyReadFromFile( string file, string *result) - ";

TEST_F(FileReader, ReadsTheWholeFileUpToTheFirstZeroByte) {
    const std::string path = dir.file("r.tmp");
    // The length 9 is needed because the literal holds a 0 byte: 4 letters, the zero and 4 more.
    // Without it the string would end at "text" and the cut would not be tested.
    test::writeFile(path, std::string("text\0more", 9));
    std::string text = "old";
    EXPECT_TRUE(readFromFile(path, &text));
    EXPECT_EQ(text, "text");
    // An empty file is a success, not a failure, and it replaces the "text" of the previous read.
    test::writeFile(path, "");
    EXPECT_TRUE(readFromFile(path, &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(system.debugMessages().empty());
}

TEST_F(FileReader, MissingFileOrBusyMutexReadsNothing) {
    std::string text = "old";
    EXPECT_FALSE(readFromFile(dir.file("missing"), &text));
    const std::string path = dir.file("r.tmp");
    test::writeFile(path, "x");
    // The mutex is taken before the file is opened, so a failed wait means that CreateFile is not
    // called.
    faults().fail("WaitForSingleObject", 258);
    EXPECT_FALSE(readFromFile(path, &text));
    EXPECT_EQ(faults().calls("CreateFile"), 0);
    // Both failures leave the caller's text as it was; the result is written only after a complete
    // read.
    EXPECT_EQ(text, "old");
}

TEST_F(FileReader, FailedStepsAreReported) {
    const std::string path = dir.file("r.tmp");
    test::writeFile(path, "content");
    // The three steps in the order in which the reader takes them; each pass fails one and lets
    // those before it succeed.
    for (const char* call : {"CreateFile", "GetFileSize", "ReadFile"}) {
        faults().clear();
        // Drops the messages of the previous pass, so that exactly one is expected each time.
        system.clearRecords();
        faults().fail(call, EACCES);
        std::string text = "old";
        EXPECT_FALSE(readFromFile(path, &text)) << call;
        EXPECT_EQ(text, "old") << call;
        const auto messages = system.debugMessages();
        ASSERT_EQ(messages.size(), 1u) << call;
        EXPECT_EQ(messages[0], std::string(kSignature) + call +
                                   "() error: code = 13, message = " + std::strerror(EACCES));
        // A failed open leaves no handle to close. After a later failure the handle must still be
        // closed, exactly once.
        EXPECT_EQ(faults().calls("CloseHandle"), std::string(call) == "CreateFile" ? 0 : 1) << call;
    }
}

TEST_F(FileReader, FileEndingEarlyIsReported) {
    const std::string path = dir.file("r.tmp");
    test::writeFile(path, "content");
    // Files whose size claims more bytes than the file holds.
    struct ClaimsMore final : platform::Files {
        platform::SysError open(const std::string& p, platform::OpenMode m,
                                platform::FileHandle& h) override {
            // Goes straight to the real files. Asking for the current ones would lead back to this
            // object while the seam is in place.
            return Files::real().open(p, m, h);
        }
        // The one answer that is altered: "content" has 7 bytes, but 10 are claimed. The reader
        // then asks for 10, and the real read gives 7 without an error code.
        platform::SysError size(platform::FileHandle, uint64_t& bytes) override {
            bytes = 10;
            return platform::kOk;
        }
        platform::SysError seek(platform::FileHandle h, uint64_t o) override {
            return Files::real().seek(h, o);
        }
        platform::SysError write(platform::FileHandle h, const void* d, size_t l) override {
            return Files::real().write(h, d, l);
        }
        platform::SysError read(platform::FileHandle h, void* d, size_t l, size_t& got) override {
            return Files::real().read(h, d, l, got);
        }
        platform::SysError close(platform::FileHandle h) override { return Files::real().close(h); }
        bool statSize(const std::string& p, int64_t& b) override {
            return Files::real().statSize(p, b);
        }
        bool anyMatches(const std::string& p) override { return Files::real().anyMatches(p); }
        platform::SysError makeDirectory(const std::string& p) override {
            return Files::real().makeDirectory(p);
        }
        platform::SysError removeFile(const std::string& p) override {
            return Files::real().removeFile(p);
        }
    } claimsMore;
    platform::ScopedSeam<platform::Files> seam(claimsMore);
    std::string text = "old";
    // A read that succeeds but comes up short counts as a failure, and the 7 bytes it did get are
    // not handed out.
    EXPECT_FALSE(readFromFile(path, &text));
    EXPECT_EQ(text, "old");
    const auto messages = system.debugMessages();
    // There is no system code to report here, so the message gives the two byte counts instead.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(kSignature) +
                               "ReadFile() did not read in all the data. 7 bytes were read in "
                               "while attempting to read 10 bytes.");
}

}  // namespace
}  // namespace sorn::net
