// The profile-file functions against the conformance table, then what our engine promises
// beyond it: atomic replacement, file modes, missing folders and hostile input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ini_cases.h"
#include "platform/posix/ini/ini_text.h"
#include "platform/posix/lock_file.h"
#include "platform/profile_file.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using ini::IniCase;
using ini::Op;
using platform::profileFile;

// Checks the profile functions against real files in temporary folders, comparing the bytes left
// on disk as well as the answers. Table cases run through one parameterised test: writes and
// removals compare the file afterwards, reads go through a helper that watches the buffer's edges.
// The other tests share a fixture whose path member names the store, so a test that sets path
// first moves its later reads and writes there. Each test gets a new folder, but the choice of
// line search and the lock names reach beyond it and need care.
constexpr char kGuard = '\x5A';

// Runs a read into a buffer of `size` bytes followed by guard bytes; returns the bytes the
// call gave (its count) after checking the terminator and the guard.
std::string readCall(const IniCase& c, const std::string& path) {
    // The call is told only c.size, so anything it writes beyond that lands in the 16 guard bytes
    // instead of foreign memory.
    std::vector<char> buffer(c.size + 16, kGuard);
    uint32_t count = 0;
    switch (c.op) {
        case Op::GetString:
            count = profileFile().getString(c.section, c.key, c.value, buffer.data(), c.size,
                                            path.c_str());
            break;
        case Op::GetSection:
            count = profileFile().getSection(c.section, buffer.data(), c.size, path.c_str());
            break;
        case Op::KeyNames:
            // A null key asks for the names of the section's keys, and a null section, in the next
            // case, for the names of the sections.
            count = profileFile().getString(c.section, nullptr, "", buffer.data(), c.size,
                                            path.c_str());
            break;
        case Op::SectionNames:
            count =
                profileFile().getString(nullptr, nullptr, "", buffer.data(), c.size, path.c_str());
            break;
        default:
            ADD_FAILURE() << "not a read";
    }
    // The count leaves out the final terminator, so it has to stay below the size; a row with size
    // 0 could not pass.
    EXPECT_LT(count, c.size);
    // EXPECT_LT does not end the function, so a count that is too large must be kept from indexing
    // the buffer here and in the return below.
    if (count < c.size) {
        EXPECT_EQ(buffer[count], '\0') << "terminator";
    }
    for (size_t i = c.size; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], kGuard) << "written past the buffer at " << i;
    }
    // Built from a length, not as a C string, so that the zeros between the entries of a list take
    // part in the comparison.
    return std::string(buffer.data(), count < c.size ? count : c.size);
}

class IniConformance : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniConformance, Case) {
    const IniCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("apps.ini");
    if (!c.noFile) writeFile(path, std::string(c.file));

    if (c.op == Op::Write || c.op == Op::Remove) {
        // Remove passes a null key, which asks for the whole section to go; Write with a null
        // value removes just the one key.
        const char* key = c.op == Op::Write ? c.key : nullptr;
        bool ok = profileFile().writeString(c.section, key, c.value, path.c_str());
        EXPECT_EQ(ok, !c.refused);
        // A refused write to a missing file must not create it, so there are no bytes to compare.
        // A refused write to an existing file goes on to the comparison below.
        if (c.refused && c.noFile) {
            EXPECT_FALSE(exists(path));
            return;
        }
        EXPECT_EQ(readFile(path), c.expect);
        if (c.op == Op::Write && !c.refused) {
            // Values in the table's Write rows must stay under 256 bytes, or the read back would
            // be cut and differ.
            char back[256];
            profileFile().getString(c.section, c.key, "<none>", back, sizeof back, path.c_str());
            EXPECT_STREQ(back, c.value ? c.value : "<none>") << "reads back";
        }
        return;
    }
    EXPECT_EQ(readCall(c, path), c.expect);
    if (c.noFile) {
        EXPECT_FALSE(exists(path)) << "a read made the file";
    }
}

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique.
// The index keeps them apart when two names turn out alike: "a b" and "a-b" both become "a_b".
std::string caseName(const ::testing::TestParamInfo<IniCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Table, IniConformance, ::testing::ValuesIn(ini::kCases), caseName);

// A file in a fresh temporary folder, read and written through the profile functions.
class IniStore : public ::testing::Test {
protected:
    std::string get(const char* section, const char* key, uint32_t size = 256) {
        std::string buffer(size, kGuard);
        uint32_t count =
            profileFile().getString(section, key, "<none>", buffer.data(), size, path.c_str());
        buffer.resize(count);
        return buffer;
    }
    bool set(const char* section, const char* key, const char* value) {
        return profileFile().writeString(section, key, value, path.c_str());
    }
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    static mode_t modeOf(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    std::vector<std::string> folderEntries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Must stay ahead of path, whose initialiser calls it: members are initialised in the order of
    // their declaration.
    TempDir dir;
    std::string path = dir.file("apps.ini");
};

TEST_F(IniStore, LinesOfAnyLength) {
    const std::string value(300000, 'v');
    const std::string key(200000, 'k');
    writeFile(path, "[s]\n" + key + "=" + value + "\nj=2\n");
    EXPECT_EQ(get("s", key.c_str(), 400000), value);
    EXPECT_EQ(get("s", "j"), "2");
}

TEST_F(IniStore, LongLinesEndAndCutAtZerosAtEveryLength) {
    // Every length around the blocks the line-end search takes at once, each kind of line
    // end, a zero byte nowhere, first, in the middle or last, among letters or among other
    // control bytes (which the wide search looks at closer): the value is cut at the zero,
    // the lines after it are still found, and the section list holds the same cut. Both
    // searches, the processor's wide one (where it has one) and the portable one.
    struct WideScan {
        explicit WideScan(bool allowed) { platform::posix::ini::allowWideLineScan(allowed); }
        // The setting outlives the test body, so the destructor puts the wide search back for the
        // tests that follow.
        ~WideScan() { platform::posix::ini::allowWideLineScan(true); }
    };
    for (const bool wide : {true, false}) {
        const WideScan scan(wide);
        std::vector<size_t> lengths;
        for (size_t length = 0; length <= 200; ++length) lengths.push_back(length);
        for (const size_t length : {255, 256, 257, 4095, 4096, 70001}) lengths.push_back(length);
        constexpr size_t kNoZero = SIZE_MAX;
        for (const std::string end : {"\r\n", "\n", "\r"}) {
            for (const bool controls : {false, true}) {
                for (const size_t length : lengths) {
                    // For length 0, length - 1 wraps round to SIZE_MAX, which is kNoZero, so that
                    // round repeats the case without a zero; the check below skips positions
                    // outside the value.
                    for (const size_t zero : {kNoZero, size_t{0}, length / 2, length - 1}) {
                        if (zero != kNoZero && zero >= length) continue;
                        std::string value(length, 'v');
                        for (size_t i = 0; i < length; ++i) {  // bytes 1 to 8 are no blanks
                            // With controls, i = 1 gives byte 2 and i = 7 gives byte 8, so tab
                            // (9), line feed (10) and carriage return (13) cannot arise and split
                            // or trim the value. Byte 0 is the letter a unless the zero falls
                            // there.
                            value[i] = controls && i % 3 == 1 ? static_cast<char>(1 + i % 8)
                                                              : static_cast<char>('a' + i % 26);
                        }
                        if (zero != kNoZero) value[zero] = '\0';
                        writeFile(path, "[s]" + end + "k=" + value + end + "n=1" + end + "[t]" +
                                            end + "k=2" + end);
                        const std::string read = value.substr(0, zero == kNoZero ? length : zero);
                        const std::string where =
                            std::to_string(length) + " zero " + std::to_string(zero) + " end " +
                            std::to_string(end.size()) + (wide ? " wide" : " portable") +
                            (controls ? " controls" : "");
                        EXPECT_EQ(get("s", "k", static_cast<uint32_t>(length + 2)), read) << where;
                        EXPECT_EQ(get("s", "n"), "1") << where;
                        EXPECT_EQ(get("t", "k"), "2") << where;
                        std::string list(length + 16, kGuard);
                        const uint32_t count = profileFile().getSection(
                            "s", list.data(), static_cast<uint32_t>(list.size()), path.c_str());
                        list.resize(count);
                        // The count takes in the zero after the last entry but not the one that
                        // closes the list: a value read as "abc" gives "k=abc", a zero, "n=1", a
                        // zero, 10 bytes. The length 5 is needed because the literal starts with a
                        // zero.
                        EXPECT_EQ(list, "k=" + read + std::string("\0n=1\0", 5)) << where;
                    }
                }
            }
        }
    }
}

TEST_F(IniStore, NewStoreIsPrivateAndExistingKeepsItsMode) {
    ASSERT_TRUE(set("s", "k", "1"));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(set("s", "k", "2"));
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"apps.ini"}) << "no temporary left";
}

TEST_F(IniStore, MissingFolderIsMadeOnlyWhenTheWriteAsks) {
    const std::string folder = dir.file("missing/Corvane/Desktop");
    // Both get and set now aim at a folder that does not exist. The write that makes it comes
    // last, since the checks before it need it missing.
    path = folder + "/apps.ini";
    const platform::ProfileChange change{"s", "k", "1"};
    EXPECT_EQ(get("s", "k"), "<none>");
    EXPECT_TRUE(set("s", nullptr, nullptr)) << "nothing to remove";
    EXPECT_FALSE(set("s", "k", "1")) << "a plain write makes no folder, as on Windows";
    EXPECT_FALSE(exists(dir.file("missing"))) << "reads, removals and plain writes make nothing";
    ASSERT_TRUE(profileFile().writeStrings({&change, 1}, true, path.c_str()).written);
    EXPECT_EQ(readFile(path), "[s]\nk=1\n");
    EXPECT_EQ(modeOf(dir.file("missing")), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(IniStore, UnreadableStoreIsNotOverwritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeFile(path, "[s]\nk=1\n");
    // With 0200 the owner may write but not read. A write that took the unreadable store for an
    // empty one would lose k=1, so it has to fail.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_FALSE(set("s", "j", "2"));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readFile(path), "[s]\nk=1\n");
}

TEST_F(IniStore, SymbolicLinkKeptAndTargetReplaced) {
    const std::string target = dir.file("real.ini");
    writeFile(target, "[s]\nk=1\n");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_TRUE(set("s", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readFile(target), "[s]\nk=2\n");
}

TEST_F(IniStore, WriteWaitsOutABusyLockAndKeepsItsChange) {
    // A lock name no other test, or other run of this test, uses.
    const std::string name = "held-" + std::to_string(::getpid()) + ".ini";
    // The store bears the lock's name. The lock is acquired by that name alone, without a folder,
    // so the temporary folder does not keep two runs apart.
    path = dir.file(name);
    std::optional<platform::posix::LockFile> lock;
    ASSERT_EQ(platform::posix::LockFile::acquire(name, 0, lock),
              platform::posix::LockFile::Outcome::Acquired);
    // Held for three seconds, longer than a log append would wait.
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        lock.reset();
    });
    // An ASSERT here could return before the join, and destroying a thread that is still joinable
    // ends the process.
    EXPECT_TRUE(set("s", "k", "1"));
    holder.join();
    EXPECT_EQ(readFile(path), "[s]\nk=1\n");
}

TEST_F(IniStore, Utf16StoreRefusesTextItCannotHold) {
    // A little-endian byte-order mark, then "[s]" and a line feed at two bytes each: 10 bytes. The
    // length is given because the text holds zeros.
    const std::string file("\xFF\xFE[\0s\0]\0\n\0", 10);
    writeFile(path, file);
    // The lone byte FF is not valid UTF-8 and has no UTF-16 form, while C3 A9 below is U+00E9 and
    // is stored as E9 00.
    EXPECT_FALSE(set("s", "k", "\xFF"));
    EXPECT_EQ(readFile(path), file);
    ASSERT_TRUE(set("s", "k", "\xC3\xA9"));
    EXPECT_EQ(readFile(path), file + std::string("k\0=\0\xE9\0\n\0", 8));
}

TEST_F(IniStore, Utf16LoneSurrogatesKept) {
    // A lone high surrogate in one line, an odd low one in another: both survive a write.
    const std::string file("\xFF\xFE[\0s\0]\0\n\0a\0=\0\x01\xD8\n\0b\0=\0\x02\xDC\n\0", 26);
    writeFile(path, file);
    ASSERT_TRUE(set("s", "c", "1"));
    // The literal is split because a zero escape followed directly by the digit 1 would be read as
    // a single octal escape.
    EXPECT_EQ(readFile(path), file + std::string("c\0=\0"
                                                 "1\0\n\0",
                                                 8));
}

TEST_F(IniStore, LargeStoreReadAndWritten) {
    std::string file;
    for (int i = 0; file.size() < 10u << 20; ++i) {
        file += "[section" + std::to_string(i) + "]\r\n";
        for (int k = 0; k < 16; ++k)
            file += "key" + std::to_string(k) + "=value of some length\r\n";
    }
    writeFile(path, file);
    EXPECT_EQ(get("section0", "key3"), "value of some length");
    ASSERT_TRUE(set("section0", "key3", "changed"));
    ASSERT_TRUE(set("new", "k", "v"));
    EXPECT_EQ(get("section0", "key3"), "changed");
    EXPECT_EQ(get("new", "k"), "v");
    // The 20 bytes of "value of some length" give way to the 7 of "changed"; "[new]" and "k=v"
    // with their CR LF ends add 7 + 5 = 12, so the new lines must take the file's own line ends.
    EXPECT_EQ(readFile(path).size(), file.size() - 20 + 7 + 12);
}

TEST_F(IniStore, HugeKeyAndValueRoundTrip) {
    const std::string key(1 << 20, 'k');
    std::string value(1 << 20, 'v');
    value[0] = ' ';  // stored quoted
    ASSERT_TRUE(set("s", key.c_str(), value.c_str()));
    EXPECT_EQ(get("s", key.c_str(), (2u << 20)), value);
}

TEST_F(IniStore, BinaryJunkSurvivesAWrite) {
    std::string junk;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // The fixed seed gives the same junk on each run; the top byte is taken because the low
        // bits of such a generator repeat after short periods.
        x = x * 1103515245 + 12345;
        junk.push_back(static_cast<char>(x >> 24));
    }
    junk.replace(0, 2, "ab");  // no byte-order mark
    writeFile(path, junk);
    get("s", "k");
    char list[4096];
    profileFile().getSection("s", list, sizeof list, path.c_str());
    ASSERT_TRUE(set("sorn-test", "k", "v"));
    EXPECT_EQ(get("sorn-test", "k"), "v");
    const std::string after = readFile(path);
    // Only the first 200000 bytes are compared, since the new section is added after them.
    EXPECT_EQ(after.substr(0, junk.size()), junk);
}

}  // namespace
}  // namespace sorn::test
