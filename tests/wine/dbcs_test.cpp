// A double-byte code page (932, run with a Japanese locale): a lead byte is never split
// from its trail byte, and a trail byte equal to a backslash does not split a folder path.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/copy_rules.h"
#include "core/file_routines.h"
#include "platform/multibyte.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

// "\x95\x5C" is one character whose trail byte is the backslash's code.
const std::string kTable = "\x95\x5C";

class DoubleByte : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::GetACP(), 932u) << "run with a Japanese locale"; }
};

TEST_F(DoubleByte, CutsAndSearchesKeepCharactersWhole) {
    auto& text = platform::multibyte();
    EXPECT_EQ(text.fitLength(kTable + "ab", 1), 0u);
    EXPECT_EQ(text.fitLength("a" + kTable, 2), 1u);
    EXPECT_EQ(text.fitLength("a" + kTable, 3), 3u);
    EXPECT_EQ(text.findLast("dir\\" + kTable, '\\'), 3u);
    EXPECT_EQ(text.find(kTable + "\\", '\\'), 2u);
}

TEST_F(DoubleByte, CopiesNeverEndOnALeadByte) {
    char buffer[4];
    copyFixedWhole(buffer, 4, "abc" + kTable);
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    char field[4];
    copyToFieldWhole(field, sizeof field, "ab" + kTable);
    EXPECT_EQ(std::string(field, 4), std::string("ab\0\0", 4));
    copyToFieldWhole(field, sizeof field, "a" + kTable);
    EXPECT_EQ(std::string(field, 4), "a" + kTable + std::string(1, '\0'));
}

TEST_F(DoubleByte, ATrailBackslashIsNoFolderBreak) {
    TempDir dir;
    const std::string tree = dir.path() + "\\" + kTable + "\\sub\\";
    ASSERT_TRUE(createDirectoryTree(tree));
    EXPECT_TRUE(fileExists(dir.path() + "\\" + kTable + "\\sub"));
    EXPECT_FALSE(fileExists(dir.path() + "\\\x95"));
    EXPECT_EQ(fileMutexName(dir.path() + "\\" + kTable + ".log"), kTable + ".log");
    EXPECT_EQ(fileMutexName("C:\\x\\" + kTable), kTable);
}

}  // namespace
}  // namespace sorn::test
