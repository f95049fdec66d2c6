// The shared file routines and the small core rules: error texts, existence, sizes,
// folder trees, mutex names, time stamps, switches, the generator.
#include "core/file_routines.h"

#include <cerrno>
#include <cstring>

#include "core/copy_rules.h"
#include "core/debug_switches.h"
#include "core/random.h"
#include "core/sections.h"
#include "core/time_text.h"
#include "support/core_fixture.h"

namespace sorn {
namespace {

using platform::fake::faults;
using FileRoutinesTest = test::CoreFixture;

TEST_F(FileRoutinesTest, ErrorTextOfAMissingFileHasNoLineEnd) {
    // Filling the buffer with 'x' first means a zero in its last byte can only come from
    // formatErrorText itself.
    char text[kErrorTextSize];
    std::memset(text, 'x', sizeof text);
    formatErrorText(text, 2);
    EXPECT_STREQ(text, std::strerror(ENOENT));
    EXPECT_EQ(text[kErrorTextSize - 1], '\0');
}

TEST_F(FileRoutinesTest, ExistsAnswersAlikeWithAndWithoutTrailingSeparator) {
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_TRUE(fileExists(dir.path() + "/"));
    EXPECT_FALSE(fileExists(dir.file("missing")));
    test::writeFile(dir.file("a.txt"), "x");
    // The pattern matches the a.txt written just before; without that file the answer would prove
    // nothing.
    EXPECT_TRUE(fileExists(dir.file("*.txt")));  // a search pattern
    EXPECT_FALSE(fileExists(""));
}

TEST_F(FileRoutinesTest, SizeOfAMissingFileIsZero) {
    // Zero stands for a missing file as well as an empty one, so a caller cannot tell the two
    // apart by size.
    EXPECT_EQ(fileSize(dir.file("missing")), 0);
    test::writeFile(dir.file("five"), "12345");
    EXPECT_EQ(fileSize(dir.file("five")), 5);
}

TEST_F(FileRoutinesTest, TreeMakesEveryMissingFolderOutermostFirst) {
    EXPECT_TRUE(createDirectoryTree(dir.file("a/b/c/")));
    EXPECT_TRUE(fileExists(dir.file("a/b/c")));
    // One make each for a, a/b and a/b/c; the trailing separator of the path must not cause a
    // fourth.
    EXPECT_EQ(faults().calls("CreateDirectory"), 3);
    EXPECT_FALSE(createDirectoryTree(""));
}

TEST_F(FileRoutinesTest, FolderThatCannotBeMadeSendsTheSystemTextAlone) {
    faults().fail("CreateDirectory", EACCES);
    EXPECT_FALSE(createDirectory(dir.file("denied")));
    ASSERT_EQ(system.debugMessages().size(), 1u);
    // The message is compared whole, so adding a function name or the path to it would break this
    // test.
    EXPECT_EQ(system.debugMessages()[0], std::strerror(EACCES));
}

TEST_F(FileRoutinesTest, FolderMadeByAnotherCallerMeanwhileIsSuccess) {
    // The make fails because the folder exists by then: no failure is reported.
    faults().fail("FindFirstFile", 0, 0, 1);
    // The folder is the fixture's own and exists from the start, so making it runs into an
    // existing folder.
    EXPECT_TRUE(createDirectory(dir.path()));
    EXPECT_TRUE(system.debugMessages().empty());
}

TEST(FileMutexName, IsTheBaseNameWithItsExtension) {
    EXPECT_EQ(fileMutexName("/var/log/sorn_080317_1706_46_000.log"), "sorn_080317_1706_46_000.log");
    EXPECT_EQ(fileMutexName("apps.ini"), "apps.ini");
}

TEST(TimeText, IsTheClassicFormWithATwoDigitDay) {
    // The fields run year, month, day, hour, minute, second, weekday. Months count from 1, so 3
    // gives Mar, and weekday 1 gives Mon.
    EXPECT_EQ(timeText({2008, 3, 3, 7, 5, 9, 1}), "Mon Mar 03 07:05:09 2008");
    EXPECT_EQ(timeText({2026, 12, 22, 23, 59, 59, 2}), "Tue Dec 22 23:59:59 2026");
    // Values out of their ranges are written as they are, no field cut.
    EXPECT_EQ(timeText({99999, 0, 100, -1, 5, 9, 9}), "??? ??? 100 -1:05:09 99999");
    EXPECT_EQ(timeText({999, 13, 1, 0, 0, 60, -1}), "??? ??? 01 00:00:60 999");
}

TEST(DebugSwitches, CacheBustIsOnOnlyForAWholeT) {
    for (const char* on : {"T", "t"}) EXPECT_TRUE(cacheBustFrom(on)) << on;
    // "TRUE" and "TT" start with the right letter but stay off, because the whole value is
    // compared and not its first character.
    for (const char* off : {"TRUE", "yes", "1", "TT", ""}) EXPECT_FALSE(cacheBustFrom(off)) << off;
}

TEST(DebugSwitches, LogToLettersAreCaseSensitiveAndAnywhere) {
    struct Case {
        const char* value;
        bool file;
        bool debugger;
    };
    // "xfz" shows that a letter counts in the middle of other text, "W" and "F" that capitals do
    // not, and "debug" that a word holding neither letter turns nothing on.
    for (const Case& c :
         {Case{"w", false, true}, Case{"f", true, false}, Case{"fw", true, true},
          Case{"wf", true, true}, Case{"xfz", true, false}, Case{"W", false, false},
          Case{"F", false, false}, Case{"debug", false, false}, Case{"", false, false}}) {
        const LogTargets targets = logTargetsFrom(c.value);
        EXPECT_EQ(targets.toFile, c.file) << c.value;
        EXPECT_EQ(targets.toDebugger, c.debugger) << c.value;
    }
}

TEST(Sections, AppDataAndDeleteNameTheirSectionsDifferently) {
    EXPECT_EQ(sections::appData(nullptr), "Software\\Corvane\\Apps\\AppData");
    EXPECT_EQ(sections::appData(""), "Software\\Corvane\\Apps\\AppData");
    EXPECT_EQ(sections::appData("Sub"), "Software\\Corvane\\Apps\\AppData\\Sub");
    // With an empty name the delete form keeps the trailing backslash that appData drops, so the
    // two results are not interchangeable.
    EXPECT_EQ(sections::appDataForDelete(""), "Software\\Corvane\\Apps\\AppData\\");
    EXPECT_EQ(sections::withSuffix(sections::kSetup), "Software\\Corvane\\Apps\\AppData\\Setup");
}

TEST(Random, FollowsTheLinearCongruentialRule) {
    random::seed(1);
    EXPECT_EQ(random::draw(), 41);  // (1 * 214013 + 2531011) >> 16 & 0x7FFF
    // The second draw goes on from the full state 2745024 left by the first, not from the 41 it
    // returned.
    EXPECT_EQ(random::draw(), 18467);
    random::seed(1);
    EXPECT_EQ(random::draw(), 41);
}

// The three copy rules into caller buffers, each checked with guard bytes behind.
TEST(CopyRules, NeverWritePastTheLength) {
    struct Case {
        void (*copy)(char*, int, std::string_view);
        const char* value;
        int len;
        std::string expected;  // the first len bytes afterwards
    };
    using namespace std::string_literals;
    // copyFixed fills the rest with zeros but leaves no terminator when the text takes the full
    // length: ten letters into 8 give "abcdefgh". copyFixedWhole drops a UTF-8 character that does
    // not fit entirely, so length 3 keeps only "ab". copyTerminatedOrEmpty never cuts: "dr" needs
    // 3 bytes, and with 2 the result is empty.
    const Case cases[] = {
        {copyFixed, "abc", 8, "abc\0\0\0\0\0"s},
        {copyFixed, "abcdefghij", 8, "abcdefgh"s},
        {copyFixed, "", 3, "\0\0\0"s},
        {copyFixedWhole, "ab\xC3\xA9", 3, "ab\0"s},  // é would be split
        {copyFixedWhole, "ab\xC3\xA9", 4, "ab\xC3\xA9"s},
        {copyTerminatedOrEmpty, "dr", 16, "dr\0"s},
        {copyTerminatedOrEmpty, "dr", 2, "\0"s},
    };
    for (const Case& c : cases) {
        // The longest case uses 16 bytes, which leaves room for the guard byte at index len. A new
        // case must keep its length below 32.
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        c.copy(buffer, c.len, c.value);
        // Only as many bytes as expected holds are compared. For "dr" into 16 these are the two
        // letters and the terminator, and the 13 bytes after them are not looked at.
        EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected) << c.value << " " << c.len;
        EXPECT_EQ(buffer[c.len], '#') << "wrote past the length for " << c.value;
    }
    char untouched = '#';
    // A length of zero or less leaves no room even for a terminator, so the single byte must stay
    // as it was.
    for (int len : {0, -1}) {
        copyFixed(&untouched, len, "abc");
        copyTerminatedOrEmpty(&untouched, len, "abc");
    }
    EXPECT_EQ(untouched, '#');
    copyFixed(nullptr, 8, "abc");  // no buffer: nothing happens
}

TEST(CopyRules, RecordFieldsAreAlwaysTerminated) {
    char field[6];
    std::memset(field, '#', sizeof field);
    copyToField(field, sizeof field, "12345678");
    // Six bytes hold five characters and the terminator. The explicit length keeps the zero in the
    // expected string, which would otherwise end before it.
    EXPECT_EQ(std::string(field, 6), std::string("12345\0", 6));
    // The text is six bytes long, and a plain cut at five would leave the lone byte C3. The whole
    // character goes instead, and both freed bytes become zero.
    copyToFieldWhole(field, sizeof field, "1234\xC3\xA9");
    EXPECT_EQ(std::string(field, 6), std::string("1234\0\0", 6));
}

}  // namespace
}  // namespace sorn
