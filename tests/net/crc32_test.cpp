/*
 * Checks the CRC-32 code at three levels: the 256-entry table, the kernels that advance a register
 * over memory, and CCrc32Dynamic, which reads files in blocks. zlib judges the kernels, while most
 * file results are compared with a bytewise loop over a table made entry by entry. The kernels
 * work on the raw register, so a caller starts it at 0xFFFFFFFF and inverts it at the end;
 * CrcOfFile hands back the finished value. CrcOfFile needs BuildTable first, returns an outcome
 * code and gives the checksum through its second argument.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// The standard fixes the output of mt19937, so a count and a seed give the same bytes on every run
// and a failing case can be repeated. The cast keeps the low 8 bits of each draw.
std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Builds its own table instead of borrowing one from the object under test. With no bytes the
// register stays 0xFFFFFFFF and its inverse is 0, the value expected for an empty file.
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
    // 128 is a single bit that takes seven plain right shifts to reach 1; the eighth step then
    // shifts it out and leaves the reversed polynomial itself, 0xEDB88320.
    EXPECT_EQ(crc.table()[128], 0xEDB88320u);
    EXPECT_EQ(crc.table()[255], 0x2D02EF8Du);
    crc.BuildTable();  // rebuilding replaces the table
    EXPECT_EQ(crc.table()[255], 0x2D02EF8Du);
    crc.FreeTable();
    EXPECT_EQ(crc.table(), nullptr);
}

// zlib inverts the register on entry and exit, so it starts from 0 and its result compares with
// ~reg, not reg. The lengths passed here are at most 40000, well within uInt.
uint32_t zlibCrc(const unsigned char* data, size_t length) {
    return static_cast<uint32_t>(::crc32(0, data, static_cast<uInt>(length)));
}

// Every path this processor runs gives zlib's CRC-32 for random lengths, alignments, start
// registers and splits of the run into pieces; the chosen path is the fastest of them.
TEST(Crc32Kernel, EveryPathAgreesWithZlib) {
    const std::string bytes = randomBytes(40000, 7);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::mt19937 generator(11);
    for (Crc32Path path : kCrc32Paths) {
        if (!crc32PathAvailable(path)) {
            std::printf("the %s path does not run on this processor\n", crc32PathName(path));
            continue;
        }
        // Relies on the enumerators being numbered from slow to fast: no path that runs here may
        // have a higher number than the chosen one.
        EXPECT_LE(static_cast<int>(path), static_cast<int>(crc32ChosenPath()));
        for (int round = 0; round < 600; ++round) {
            // Offsets 0 to 63 cover each position within 64 bytes. A long run is at most 40000 -
            // 65 = 39935 bytes, so offset + length stays at or below 39998, inside the buffer.
            const size_t offset = generator() % 64;
            // Mostly short runs around the kernels' thresholds, some of several rounds.
            const size_t length =
                round % 4 == 0 ? generator() % (bytes.size() - 64) : generator() % 1100;
            // The + 1 lets the split fall on the very end, so either piece may be empty.
            const size_t split = length ? generator() % (length + 1) : 0;
            const unsigned char* run = data + offset;
            uint32_t reg = crc32AdvanceWith(path, 0xFFFFFFFFu, run, split);
            EXPECT_EQ(~reg, zlibCrc(run, split))
                << crc32PathName(path) << " " << offset << "+" << split;
            // The register goes on from the first piece without being inverted; ~reg above is made
            // for the comparison only. Inverting it between pieces would break the chain.
            reg = crc32AdvanceWith(path, reg, run + split, length - split);
            ASSERT_EQ(~reg, zlibCrc(run, length))
                << crc32PathName(path) << " " << offset << "+" << length << " split " << split;
        }
    }
    EXPECT_TRUE(crc32PathAvailable(crc32ChosenPath()));
    EXPECT_EQ(~crc32Advance(0xFFFFFFFFu, data, bytes.size()), zlibCrc(data, bytes.size()));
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
    // Around the end of a run of the blocks gathered before the checksum runs over them.
    constexpr size_t kRun = CCrc32Dynamic::kBlocksPerRun * CCrc32Dynamic::kBlockSize;
    const std::string runLessAByte = randomBytes(kRun - 1, 4);
    const std::string run = randomBytes(kRun, 5);
    const std::string runAndAByte = randomBytes(kRun + 1, 6);
    const Case cases[] = {
        {"check string", "123456789", 0xCBF43926u},
        {"empty file", "", 0u},
        {"one block", oneBlock, referenceCrc(oneBlock)},
        {"one block and a byte", twoBlocks, referenceCrc(twoBlocks)},
        {"a run less a byte", runLessAByte, referenceCrc(runLessAByte)},
        {"one run", run, referenceCrc(run)},
        {"a run and a byte", runAndAByte, referenceCrc(runAndAByte)},
        {"many blocks", large, referenceCrc(large)},
    };
    // One object serves all the files in turn, so anything it carried over from one file to the
    // next would show as a wrong checksum.
    CCrc32Dynamic crc;
    crc.BuildTable();
    for (const Case& c : cases) {
        // Starts at 1 because the empty file expects 0, which must then have been written by the
        // call.
        uint32_t value = 1;
        EXPECT_EQ(crc.CrcOfFile(write("f.bin", c.bytes).c_str(), value), 0u) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

// Checksums on several threads at once, each with its own object: one takes the run buffer
// the process keeps, the others make their own, and none sees another's bytes.
TEST_F(Crc32File, ChecksumsAtOnceOnSeveralThreadsAreEachRight) {
    constexpr int kThreads = 4;
    std::vector<std::string> paths;
    std::vector<uint32_t> expected;
    // Each file is one and a half runs plus t bytes, so every thread crosses the end of a run. The
    // seeds 20 to 23 make the contents differ, and a buffer shared by mistake would give a wrong
    // checksum.
    for (int t = 0; t < kThreads; ++t) {
        const std::string bytes =
            randomBytes(3 * CCrc32Dynamic::kBlocksPerRun * CCrc32Dynamic::kBlockSize / 2 + t,
                        static_cast<unsigned>(20 + t));
        paths.push_back(write("f" + std::to_string(t) + ".bin", bytes));
        expected.push_back(referenceCrc(bytes));
    }
    // Each thread writes only its own int, which needs no lock. A vector<bool> would not do, since
    // it packs neighbouring elements into shared bytes.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run; the vectors are taken by
        // reference and outlive the threads.
        threads.emplace_back([&, t] {
            CCrc32Dynamic crc;
            crc.BuildTable();
            for (int round = 0; round < 20; ++round) {
                uint32_t value = 0;
                if (crc.CrcOfFile(paths[t].c_str(), value) != 0 || value != expected[t]) ++wrong[t];
            }
        });
    }
    // The counts may be read only after the joins, and destroying a thread that is still joinable
    // would end the process.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST_F(Crc32File, MissingFileGivesTheSystemCodeAndZero) {
    CCrc32Dynamic crc;
    crc.BuildTable();
    uint32_t value = 1;
    EXPECT_EQ(crc.CrcOfFile(dir_.file("missing.bin").c_str(), value), 2u);
    EXPECT_EQ(value, 0u);
    // No path is an empty one: the system's code for it (2 on POSIX, 3 on Windows).
    const uint32_t code = crc.CrcOfFile(nullptr, value);
    EXPECT_TRUE(code == 2u || code == 3u) << code;
    EXPECT_EQ(value, 0u);
}

// The file is there and readable, so 23 comes from the missing table alone. A table that was freed
// counts the same as one never built.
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
    // The blocks are checked in runs: a failure early in the first run, at a run's end and
    // inside a later run.
    for (const int blocksRead : {2, 32, 40}) {
        // Also sets the call counts back to zero; otherwise the counts checked below would include
        // the earlier passes.
        platform::fake::faults().clear();
        // The last argument is the number of reads that succeed before the failure. With 2, two
        // blocks are read, the third call fails and three calls are counted.
        platform::fake::faults().fail("ReadFile", 5, blocksRead);
        CCrc32Dynamic crc;
        crc.BuildTable();
        uint32_t value = 0;
        // A failed read ends the data just as the end of the file does, so the outcome is still 0
        // and the value covers only the blocks before it.
        EXPECT_EQ(crc.CrcOfFile(path.c_str(), value), 0u) << blocksRead;
        EXPECT_EQ(value, referenceCrc(bytes.substr(
                             0, static_cast<size_t>(blocksRead) * CCrc32Dynamic::kBlockSize)))
            << blocksRead;
        EXPECT_EQ(platform::fake::faults().calls("ReadFile"), blocksRead + 1);
        EXPECT_EQ(platform::fake::faults().calls("CloseHandle"), 1);
    }
    // The fixture of these tests does not clear the faults itself, so a planned failure left here
    // could reach a later test.
    platform::fake::faults().clear();
}

}  // namespace
}  // namespace sorn::net
