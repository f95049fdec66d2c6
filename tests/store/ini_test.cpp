// CIni over the real profile functions on a temporary store, with every platform call
// counted, so that the read and size-query loops show how often they ask.
#include "store/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "platform/seam.h"
#include "support/temp_dir.h"

namespace sorn {
namespace {

using namespace std::string_literals;
using test::readFile;
using test::writeFile;

// Forwards to the real functions and records the buffer size of every call. With `hints`
// it also forwards the loaded view and its texts, as the POSIX backend gives them.
class CountingProfileFile final : public platform::ProfileFile {
public:
    uint32_t getString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) override {
        sizes.push_back(size);
        return real_.getString(section, key, defaultValue, buffer, size, path);
    }
    bool writeString(const char* section, const char* key, const char* value,
                     const char* path) override {
        ++writes;
        return real_.writeString(section, key, value, path);
    }
    platform::ProfileWrite writeStrings(std::span<const platform::ProfileChange> changes,
                                        bool makeFolder, const char* path) override {
        ++writes;
        batchSizes.push_back(changes.size());
        return real_.writeStrings(changes, makeFolder, path);
    }
    std::unique_ptr<View> holdView(const char* path) override {
        return hints ? real_.holdView(path) : nullptr;
    }
    std::optional<std::string_view> loadedString(const char* section, const char* key,
                                                 const char* defaultValue,
                                                 const char* path) override {
        return hints ? real_.loadedString(section, key, defaultValue, path) : std::nullopt;
    }
    std::optional<std::string_view> loadedSection(const char* section, const char* path) override {
        return hints ? real_.loadedSection(section, path) : std::nullopt;
    }
    bool visitLoadedSection(const char* section, const char* path,
                            const std::function<void(std::string_view)>& visit) override {
        return hints && real_.visitLoadedSection(section, path, visit);
    }
    uint32_t getSection(const char* section, char* buffer, uint32_t size,
                        const char* path) override {
        sizes.push_back(size);
        return real_.getSection(section, buffer, size, path);
    }
    size_t calls() const { return sizes.size() + static_cast<size_t>(writes); }
    void reset() { sizes.clear(), batchSizes.clear(), writes = 0; }

    bool hints = false;
    std::vector<uint32_t> sizes;
    std::vector<size_t> batchSizes;  // the changes of each write
    int writes = 0;

private:
    platform::ProfileFile& real_ = platform::ProfileFile::real();
};

constexpr char kGuard = '\x5A';

class CIniTest : public ::testing::Test {
protected:
    CIniTest() { ini.SetFilePath(path.c_str()); }

    // A section of the store with exactly these lines.
    void writeSection(const std::string& lines) {
        writeFile(path, "[s]\r\n" + lines + "[t]\r\nz=1\r\n");
    }

    // ReadKeyNames into `size` bytes followed by guard bytes; the bytes up to the count
    // plus the final zero when it fits.
    std::string keyNames(uint32_t size, uint32_t& count) {
        std::vector<char> buffer(size + 8, kGuard);
        count = ini.ReadKeyNames("s", buffer.data(), size);
        for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kGuard) << i;
        return std::string(buffer.data(), std::min(count + 1, size));
    }

    test::TempDir dir;
    std::string path = dir.file("apps.ini");
    CountingProfileFile counter;
    platform::ScopedSeam<platform::ProfileFile> seam{counter};
    CIni ini;
};

TEST_F(CIniTest, ReadStringGrowsUntilTheValueIsWhole) {
    // Without a loaded file in the backend the buffer doubles from 512, so a long value
    // costs a few calls; with one (POSIX) the value is taken from it without a buffer.
    struct {
        size_t length;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {0, {512}},
        {510, {512}},
        {511, {512, 1024}},
        {1023, {512, 1024, 2048}},
        {5000, {512, 1024, 2048, 4096, 8192}},
    };
    for (const bool hints : {false, true}) {
        counter.hints = hints;
        for (auto& c : cases) {
            const std::string value(c.length, 'x');
            ASSERT_TRUE(ini.WriteString("s", "k", value.c_str()));
            counter.reset();
            EXPECT_EQ(ini.ReadString("s", "k", "dflt"), value) << c.length;
            EXPECT_EQ(counter.sizes, hints ? std::vector<uint32_t>{} : c.sizes) << c.length;
        }
    }
}

TEST_F(CIniTest, ReadStringTakesTheValueAsTheBufferedReadDoes) {
    // The value taken where the backend holds the file is the one a buffered read copies:
    // cut at a zero byte and at any line end, unquoted, and the default as the system
    // gives it.
    const std::string big(70000, 'v');
    const struct {
        std::string text;  // the store
        const char* key;
        const char* defaultValue;
        std::string expected;
    } cases[] = {
        {"[s]\r\nk=ab\0cd\r\n"s, "k", "d", "ab"},
        {"[s]\r\nk=\0cd\r\n"s, "k", "d", ""},
        {"[s]\nk=1\rj=2\r\nm=3", "m", "d", "3"},
        {"[s]\nk=1\rj=2\r\nm=3", "j", "d", "2"},
        {"[s]\r\nk= \"quoted\" \r\n", "k", "d", "quoted"},
        {"[s]\r\nk=" + big, "k", "d", big},
        {"[s]\r\nk=" + big + "\0"s + big + "\n", "k", "d", big},
        {"[s]\r\n", "k", "'dflt'  ", "dflt"},
        {"[s]\r\n", "k", nullptr, ""},
        {"", "k", " x ", " x"},
    };
    for (const bool hints : {false, true}) {
        counter.hints = hints;
        for (const auto& c : cases) {
            writeFile(path, c.text);
            EXPECT_EQ(ini.ReadString("s", c.key, c.defaultValue), c.expected)
                << c.text.substr(0, 40) << " " << c.key << " " << hints;
        }
    }
}

TEST_F(CIniTest, FirstWriteMakesTheStoreFolder) {
    const std::string folder = dir.file("new/Corvane/Desktop");
    const std::string store = folder + "/apps.ini";
    ini.SetFilePath(store.c_str());
    EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadKeyNames("s", nullptr, 0), 0u);
    ini.DeleteSection("s");
    EXPECT_FALSE(test::exists(dir.file("new"))) << "reads and removals make nothing";
    ASSERT_TRUE(ini.WriteString("s", "k", "1"));
    EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "1");
    EXPECT_EQ(readFile(store), "[s]\nk=1\n");
}

TEST_F(CIniTest, RecordWritesAreOneWriteInOrder) {
    writeFile(path, "[s]\r\nk=0\r\n");
    {
        const CIni::RecordWrite outer;
        ASSERT_TRUE(ini.WriteString("s", "k", "1"));
        ASSERT_TRUE(ini.WriteInt("t", "n", -3));
        {
            const CIni::RecordWrite inner;  // joins the outer one
            ASSERT_TRUE(ini.WriteString("s", "j", "2"));
        }
        ini.DeleteSection("gone");
        ASSERT_TRUE(ini.WriteString("s", "k", "4"));  // the later change wins
        EXPECT_EQ(counter.writes, 0) << "kept until the record ends";
        EXPECT_EQ(readFile(path), "[s]\r\nk=0\r\n");
    }
    EXPECT_EQ(counter.batchSizes, std::vector<size_t>{5});
    EXPECT_EQ(readFile(path), "[s]\r\nk=4\r\nj=2\r\n[t]\r\nn=-3\r\n");
    counter.reset();
    { const CIni::RecordWrite empty; }
    EXPECT_EQ(counter.writes, 0) << "a record without writes writes nothing";
}

TEST_F(CIniTest, RecordLeftByAnExceptionWritesNothing) {
    writeFile(path, "[s]\r\nk=0\r\n");
    try {
        const CIni::RecordWrite record;
        ini.WriteString("s", "k", "1");
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readFile(path), "[s]\r\nk=0\r\n") << "never half a record";
    {
        const CIni::RecordWrite record;
        ini.WriteString("s", "k", "2");
    }
    EXPECT_EQ(readFile(path), "[s]\r\nk=2\r\n") << "the next record starts afresh";
}

TEST_F(CIniTest, ARecordWithARefusedFieldStoresNothing) {
    writeFile(path, "[s]\na=0\n");
    {
        const CIni::RecordWrite record;
        ini.WriteString("s", "a", "1");
        ini.WriteString("s", "b", "line\nbreak");
        ini.WriteString("s", "c", "3");
    }
    EXPECT_EQ(readFile(path), "[s]\na=0\n");
}

// The platform's rule on both builds: a store marked read-only is not written, also by root
// (who could otherwise rename over it).
TEST_F(CIniTest, AReadOnlyStoreIsNotWritten) {
    writeFile(path, "[s]\na=0\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(ini.WriteString("s", "a", "1"));
    EXPECT_EQ(readFile(path), "[s]\na=0\n");
}

TEST_F(CIniTest, ReadStringDefaults) {
    EXPECT_EQ(ini.ReadString("s", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("s", "missing"), "");
    counter.reset();
    EXPECT_EQ(ini.ReadString(nullptr, "k", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("s", nullptr), "");
    EXPECT_EQ(counter.calls(), 0u) << "absent names never reach the file";
}

TEST_F(CIniTest, ReadInt) {
    const struct {
        const char* stored;  // null: key missing
        int32_t expected;
    } cases[] = {
        {"  42", 42},
        {"42 ", 42},
        {"", 7},
        {nullptr, 7},
        {"abc", 0},
        {"-1", -1},
        {"-5", -5},
        {"+9", 9},
        {"-", 0},
        {"4294967295", -1},
        {"3000000000", -1294967296},
        {"99999999999", -1},
        {"-4294967295", 1},
        {"-4294967296", -1},
        {"1234567890123456789012345678901234567890123456789012345678901234567890", -1},
        {"12abc", 12},
        {"0x1F", 0},
        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
    };
    for (const auto& c : cases) {
        ini.DeleteSection("s");
        if (c.stored) {
            ASSERT_TRUE(ini.WriteString("s", "k", c.stored));
        }
        EXPECT_EQ(ini.ReadInt("s", "k", 7), c.expected) << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(CIniTest, ReadIntJudgesTheFirst64Bytes) {
    const std::string value = std::string(64, '0') + "7";
    ASSERT_TRUE(ini.WriteString("s", "k", value.c_str()));
    EXPECT_EQ(ini.ReadInt("s", "k", 5), 0);
}

TEST_F(CIniTest, WriteInt) {
    ASSERT_TRUE(ini.WriteInt("s", "k", INT_MIN));
    EXPECT_EQ(readFile(path), "[s]\nk=-2147483648\n");
    EXPECT_EQ(ini.ReadInt("s", "k", 0), INT_MIN);
    EXPECT_FALSE(ini.WriteInt(nullptr, "k", 1));
}

TEST_F(CIniTest, WriteStringWithoutValueKeepsAnEmptyKey) {
    ASSERT_TRUE(ini.WriteString("s", "k", "1"));
    ASSERT_TRUE(ini.WriteString("s", "k", nullptr));
    EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "");
    uint32_t count = 0;
    EXPECT_EQ(keyNames(16, count), "k\0\0"s);
    counter.reset();
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "1"));
    EXPECT_FALSE(ini.WriteString("s", nullptr, "1"));
    EXPECT_EQ(counter.calls(), 0u);
}

TEST_F(CIniTest, WithoutPathNothingIsAsked) {
    CIni none;
    counter.reset();
    EXPECT_EQ(none.ReadString("s", "k", "dflt"), "dflt");
    EXPECT_EQ(none.ReadInt("s", "k", 3), 3);
    EXPECT_FALSE(none.WriteString("s", "k", "1"));
    EXPECT_EQ(none.ReadSection("s", nullptr, 0), 0u);
    EXPECT_EQ(none.ReadKeyNames("s", nullptr, 0), 0u);
    none.DeleteSection("s");
    EXPECT_EQ(counter.calls(), 0u);
}

TEST_F(CIniTest, ReadKeyNamesQueryMatchesAWholeRead) {
    std::string lines;
    uint32_t listSize = 2;  // the section's list with its two closing zeros
    for (int i = 0; i < 100; ++i) {
        const std::string line = "key_" + std::to_string(i) + "=some value";
        lines += line + "\r\n";
        listSize += static_cast<uint32_t>(line.size()) + 1;
    }
    writeSection(lines);
    for (const bool hints : {false, true}) {
        counter.hints = hints;
        counter.reset();
        const uint32_t query = ini.ReadKeyNames("s", nullptr, 0);
        const std::vector<uint32_t> querySizes = counter.sizes;
        uint32_t count = 0;
        std::string names = keyNames(query + 1, count);
        EXPECT_EQ(count, query);
        EXPECT_EQ(names.substr(0, 7), "key_0\0k"s);
        EXPECT_EQ(names.substr(names.size() - 8), "key_99\0\0"s);
        if (hints) {  // the list is parsed where the backend holds it: nothing is copied
            EXPECT_TRUE(querySizes.empty());
            EXPECT_EQ(ini.ReadSection("s", nullptr, 0), listSize);
            continue;
        }
        // The section is sized in steps of 512, then read once with the size found.
        ASSERT_FALSE(querySizes.empty());
        EXPECT_EQ(querySizes.back(), listSize);
        const size_t steps = querySizes.size() - 1;
        ASSERT_GT(steps, 2u);
        for (size_t i = 0; i < steps; ++i) EXPECT_EQ(querySizes[i], 512u << i);
        EXPECT_GT(querySizes[steps - 1], querySizes[steps]) << "the last step holds it";
        EXPECT_LE(querySizes[steps - 1] / 2, querySizes[steps]) << "the one before did not";
    }
}

TEST_F(CIniTest, ReadKeyNamesCutsToTheBuffer) {
    // The names come from the section's items, read where the backend holds the file or
    // from a copy of the list: both give the same names and cuts.
    const struct {
        std::string lines;
        uint32_t size;
        std::string expected;  // the bytes written, final zero included when it fits
        uint32_t count;
    } cases[] = {
        {"a=1\r\nbb=2\r\n", 4, "a\0b\0"s, 4},
        {"a=1\r\nbb=2\r\n", 3, "a\0\0"s, 3},
        {"a=1\r\nbb=2\r\nccc=3\r\n", 5, "a\0bb\0"s, 5},
        {"a=1\r\nbb=2\r\n", 6, "a\0bb\0\0"s, 5},
        {"a\xC3\xA9=1\r\n", 3, "a\0\0"s, 2},  // never half a character
        {"a=1\r\n", 1, "\0"s, 1},
        // Lines without a name, a comment and blanks around '=' give no or trimmed names.
        {"alpha=1\r\n=x\r\nnoequals\r\n beta = 2 \r\n;c=3\r\n", 64, "alpha\0beta\0\0"s, 11},
        // A zero byte cuts the item it is in: a name holding one has no '=' left.
        {"a\0b=1\r\nc=2\r\n"s, 64, "c\0\0"s, 2},
        {"a=1\0x\r\nb=2\nc\r=3\r"s, 64, "a\0b\0\0"s, 4},
    };
    for (const bool hints : {false, true}) {
        counter.hints = hints;
        for (const auto& c : cases) {
            writeSection(c.lines);
            uint32_t count = 0;
            EXPECT_EQ(keyNames(c.size, count), c.expected) << c.lines << c.size << hints;
            EXPECT_EQ(count, c.count) << c.lines << c.size << hints;
            if (c.count + 1 < c.size) {  // nothing cut: the size query gives the same count
                EXPECT_EQ(ini.ReadKeyNames("s", nullptr, 0), c.count) << c.lines << hints;
            }
        }
    }
}

TEST_F(CIniTest, ReadKeyNamesOfMissingSection) {
    writeFile(path, "[t]\r\nz=1\r\n");
    char buffer[8] = {'x', 'x'};
    EXPECT_EQ(ini.ReadKeyNames("s", buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], '\0');
    buffer[0] = 'x';
    EXPECT_EQ(ini.ReadKeyNames(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(CIniTest, ReadSectionSizeQuery) {
    EXPECT_EQ(ini.ReadSection("s", nullptr, 0), 2u) << "missing";
    // 51 lines of 9 bytes and a zero: a list of 510 bytes needs the 1024 buffer to be seen whole.
    std::string lines;
    for (int i = 0; i < 51; ++i)
        lines += "k" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "=vvvv\r\n";
    writeSection(lines);
    counter.reset();
    EXPECT_EQ(ini.ReadSection("s", nullptr, 0), 512u);
    EXPECT_EQ(counter.sizes, (std::vector<uint32_t>{512, 1024}));
    std::vector<char> buffer(512, kGuard);
    EXPECT_EQ(ini.ReadSection("s", buffer.data(), 512), 510u);
    EXPECT_EQ(std::string(buffer.data(), 10), "k000=vvvv\0"s);
    EXPECT_EQ(buffer[510], '\0');

    char small[4] = {'x'};
    EXPECT_EQ(ini.ReadSection(nullptr, small, sizeof small), 0u);
    EXPECT_EQ(small[0], '\0');
}

TEST_F(CIniTest, DeleteSection) {
    writeFile(path, "[a]\r\nx=1\r\n");
    ini.DeleteSection("s");
    EXPECT_EQ(readFile(path), "[a]\r\nx=1\r\n");
    ASSERT_TRUE(ini.WriteString("s", "k", "1"));
    ini.DeleteSection("S");
    EXPECT_EQ(ini.ReadString("s", "k", "gone"), "gone");
    EXPECT_EQ(readFile(path), "[a]\r\nx=1\r\n");
}

}  // namespace
}  // namespace sorn
