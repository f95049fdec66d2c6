#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/crc32_dynamic.h"
#include "net/crc32_kernel.h"
#include "net/crc32_table.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/faults.h"
#include "support/temp_dir.h"

namespace sorn::net {
namespace {

class Crc32File : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        test::writeFile(path, bytes);
        return path;
    }

    test::TempDir dir_;
};

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

uint32_t referenceCrc(const std::string& bytes) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = crc32TableEntry(i);
    return ~crc32AdvanceBytewise(
        table, 0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Crc32Table, StandardEntries) {
    CCrc32Dynamic crc;
    EXPECT_EQ(crc.table(), nullptr);
    crc.BuildTable();
    ASSERT_NE(crc.table(), nullptr);
    EXPECT_EQ(crc.table()[0], 0u);
    EXPECT_EQ(crc.table()[1], 0x77073096u);
    EXPECT_EQ(crc.table()[2], 0xEE0E612Cu);
    EXPECT_EQ(crc.table()[128], 0xEDB88320u);
    EXPECT_EQ(crc.table()[255], 0x2D02EF8Du);
    crc.BuildTable();  // rebuilding replaces the table
    EXPECT_EQ(crc.table()[255], 0x2D02EF8Du);
    crc.FreeTable();
    EXPECT_EQ(crc.table(), nullptr);
}

// The fast paths must agree with the byte-wise step for every length and alignment.
TEST(Crc32Kernel, FastPathsMatchTheByteWiseStep) {
    const std::string bytes = randomBytes(70000, 7);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) table[i] = crc32TableEntry(i);
    for (size_t offset : {0u, 1u, 3u, 7u}) {
        for (size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 255u, 4096u, 4097u, 65536u}) {
            const uint32_t expected =
                crc32AdvanceBytewise(table, 0x12345678u, data + offset, length);
            EXPECT_EQ(crc32AdvanceSliced(0x12345678u, data + offset, length), expected)
                << offset << "+" << length;
            EXPECT_EQ(crc32Advance(0x12345678u, data + offset, length), expected)
                << offset << "+" << length;
        }
    }
}

TEST_F(Crc32File, ChecksOfFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t expected;
    };
    const std::string oneBlock = randomBytes(4096, 1);
    const std::string twoBlocks = randomBytes(4097, 2);
    const std::string large = randomBytes(3 * 1024 * 1024 + 5, 3);
    const Case cases[] = {
        {"check string", "123456789", 0xCBF43926u},
        {"empty file", "", 0u},
        {"one block", oneBlock, referenceCrc(oneBlock)},
        {"one block and a byte", twoBlocks, referenceCrc(twoBlocks)},
        {"many blocks", large, referenceCrc(large)},
    };
    CCrc32Dynamic crc;
    crc.BuildTable();
    for (const Case& c : cases) {
        uint32_t value = 1;
        EXPECT_EQ(crc.CrcOfFile(write("f.bin", c.bytes).c_str(), value), 0u) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

TEST_F(Crc32File, MissingFileGivesTheSystemCodeAndZero) {
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 1;
    EXPECT_EQ(crc.CrcOfFile(dir_.file("missing.bin").c_str(), value), 2u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(crc.CrcOfFile(nullptr, value), 2u);
    EXPECT_EQ(value, 0u);
}

TEST_F(Crc32File, NoTableGives23AndZero) {
    const std::string path = write("f.bin", "123456789");
    CCrc32Dynamic crc;
    uint32_t value = 1;
    EXPECT_EQ(crc.CrcOfFile(path.c_str(), value), 23u);
    EXPECT_EQ(value, 0u);
    crc.BuildTable();
    crc.FreeTable();
    value = 1;
    EXPECT_EQ(crc.CrcOfFile(path.c_str(), value), 23u);
    EXPECT_EQ(value, 0u);
}

TEST_F(Crc32File, ReadFailureMidFileGivesTheCrcOfTheBytesReadSoFar) {
    const std::string bytes = randomBytes(1024 * 1024, 4);
    const std::string path = write("f.bin", bytes);
    platform::fake::FakeFiles fakeFiles;
    platform::ScopedSeam<platform::Files> seam(fakeFiles);
    platform::fake::faults().clear();
    platform::fake::faults().fail("ReadFile", 5, 2);  // the third read fails
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 0;
    EXPECT_EQ(crc.CrcOfFile(path.c_str(), value), 0u);
    EXPECT_EQ(value, referenceCrc(bytes.substr(0, 2 * CCrc32Dynamic::kBlockSize)));
    EXPECT_EQ(platform::fake::faults().calls("ReadFile"), 3);
    EXPECT_EQ(platform::fake::faults().calls("CloseHandle"), 1);
    platform::fake::faults().clear();
}

}  // namespace
}  // namespace sorn::net
