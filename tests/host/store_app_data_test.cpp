// Application data through the loaded library: the sections a sub-key names, the
// store's bytes after writes, the fixed-length copy with guard bytes, the key-name
// list, the trace lines, and input that must not reach past a buffer or into the file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "store/ini.h"
#include "store_trace.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

// No fill byte or text used with Guarded contains this value, so any other byte found in the guard
// area means a copy went past its length.
constexpr char kGuard = '\xEE';
constexpr size_t kGuardBytes = 8;
// Both headers carry their newline, so a test can build a store's text, or the text it expects
// back, by plain concatenation.
const std::string kBase = "[Software\\Corvane\\Apps\\AppData]\n";
const std::string kSub = "[Software\\Corvane\\Apps\\AppData\\Sub]\n";

// Each pointer takes its type from the declaration in sorn.h through decltype, so a changed
// prototype shows up here as a compile error and not as a call with the wrong arguments. The tests
// build one inside each run callback from the library handed to them, and do not keep the pointers
// beyond it.
struct Exports {
    explicit Exports(HostLibrary& lib)
        : getString(lib.get<decltype(GetAppDataString)>("GetAppDataString")),
          setString(lib.get<decltype(SetAppDataString)>("SetAppDataString")),
          getInt(lib.get<decltype(GetAppDataInt)>("GetAppDataInt")),
          setInt(lib.get<decltype(SetAppDataInt)>("SetAppDataInt")),
          keyNames(lib.get<decltype(GetAppDataKeyNames)>("GetAppDataKeyNames")),
          deleteSection(lib.get<decltype(DeleteIniAppDataSection)>("DeleteIniAppDataSection")) {}
    decltype(GetAppDataString)* getString;
    decltype(SetAppDataString)* setString;
    decltype(GetAppDataInt)* getInt;
    decltype(SetAppDataInt)* setInt;
    decltype(GetAppDataKeyNames)* keyNames;
    decltype(DeleteIniAppDataSection)* deleteSection;
};

// A caller's buffer of `len` bytes (at least 0) filled with `fill`, with guard bytes after it.
struct Guarded {
    // Guarded(3) gives 11 bytes, "xxx" and then eight guards. With 0 or a negative length size is
    // 0, so data() points straight at the first guard and a single written byte is noticed.
    explicit Guarded(int len, char fill = 'x')
        : size(len > 0 ? static_cast<size_t>(len) : 0), bytes(size + kGuardBytes, kGuard) {
        std::memset(bytes.data(), fill, size);
    }
    char* data() { return bytes.data(); }
    // Returns exactly size bytes, zeros included, so comparisons also cover the padding after a
    // terminator.
    std::string content() const { return std::string(bytes.data(), size); }
    // Looks only at the eight bytes from size onwards. A write further out, or one before the
    // buffer, is not detected here.
    bool guardsIntact() const {
        for (size_t i = size; i < bytes.size(); ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
    // Must stay declared before bytes: members are initialised in declaration order, and the
    // length of bytes is computed from size.
    size_t size;
    std::vector<char> bytes;
};

// Writes through every kind of sub-key and entry first, then reads some of them back, and last
// compares the whole store, so a stray key or section fails the test even if no read would meet
// it.
TEST(StoreAppData, SubKeyNamesTheSectionAndWritesLandExactly) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        // An empty and a null sub-key both mean the base section: k=v and n=1 end up under the
        // same header.
        x.setString("", "k", "v");
        x.setString(nullptr, "n", "1");
        x.setString("Sub", "k", "w");
        // A null value is stored as an empty one ("empty="), while a null entry on the next line
        // stores nothing.
        x.setString("Sub", "empty", nullptr);
        x.setString("Sub", nullptr, "never");
        x.setInt("Sub", "i", -7);
        // INT_MIN has no positive counterpart in 32 bits, so a conversion to text that negated the
        // number first would overflow.
        x.setInt("Sub", "min", INT_MIN);
        x.setInt(nullptr, nullptr, 3);
        // The backslash is simply part of the section name: this gets its own header and is not
        // placed inside Sub.
        x.setString("Sub\\Deeper", "p", "q");

        char buf[8];
        x.getString("Sub", "k", buf, sizeof buf, "d");
        // Comparing all eight bytes, not just the C string, proves that the rest of the buffer is
        // filled with zeros after "w".
        EXPECT_EQ(std::string(buf, sizeof buf), std::string("w\0\0\0\0\0\0\0", 8));
        // The same entry exists in both sections. Getting "v" and not "w" shows that the null
        // sub-key read the base.
        x.getString(nullptr, "k", buf, sizeof buf, "d");
        EXPECT_STREQ(buf, "v");
        int32_t value = 0;
        x.getInt("Sub", "i", &value, 5);
        EXPECT_EQ(value, -7);
        x.getInt("Sub", "empty", &value, 5);  // an empty value gives the default
        EXPECT_EQ(value, 5);
        x.getInt("Sub", "missing", &value, 6);
        EXPECT_EQ(value, 6);
        x.getInt("Sub", nullptr, &value, 8);
        EXPECT_EQ(value, 8);
        x.getInt("Sub", "i", nullptr, 5);  // nothing stored, nothing crashes
    }));
    // Sections appear in the order of their first write, and keys in the order they were written
    // within each.
    EXPECT_EQ(box.readStore(), kBase + "k=v\nn=1\n" + kSub +
                                   "k=w\nempty=\ni=-7\nmin=-2147483648\n" +
                                   "[Software\\Corvane\\Apps\\AppData\\Sub\\Deeper]\np=q\n");
}

// The default is only for missing or empty values. Text that is present but not a number still
// counts as a value, and yields whatever its leading digits give.
TEST(StoreAppData, IntegerTextsAreJudgedAsTheStoreReadsThem) {
    HostSandbox box;
    box.writeStore(kSub + "abc=abc\nlead=12abc\nhex=0x1F\nbig=3000000000\nspace=  42\n");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        // "12abc" stops at the a and gives 12, "0x1F" stops at the x and gives 0, and 3000000000
        // wraps to 3000000000 - 4294967296 = -1294967296.
        const std::pair<const char*, int32_t> cases[] = {
            {"abc", 0}, {"lead", 12}, {"hex", 0}, {"big", -1294967296}, {"space", 42}};
        for (const auto& [entry, expected] : cases) {
            // Both the starting value and the default are 99, so a result of 0 must have come from
            // the stored text.
            int32_t value = 99;
            x.getInt("Sub", entry, &value, 99);
            EXPECT_EQ(value, expected) << entry;
        }
    }));
}

// The copy behaves like strncpy: short texts are padded with zeros up to len, and a text of len
// bytes or more is cut there without a terminator.
TEST(StoreAppData, FixedLengthCopyNeverPassesLen) {
    HostSandbox box;
    box.writeStore(kSub + "three=abc\nten=0123456789\n");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        struct Case {
            const char* entry;
            int len;
            const char* defaultValue;
            // Texts with embedded zeros need the explicit count, since building the string from
            // the literal alone would stop at the first zero.
            std::string expected;  // the `len` bytes afterwards
        } cases[] = {
            {"three", 8, nullptr, std::string("abc\0\0\0\0\0", 8)},
            {"three", 3, nullptr, "abc"},  // exactly full: no terminator
            {"ten", 8, nullptr, "01234567"},
            {"three", 1, nullptr, "a"},
            {"three", 0, nullptr, ""},
            {"three", -1, nullptr, ""},
            {"missing", 4, nullptr, std::string(4, '\0')},
            {"missing", 6, "dflt", std::string("dflt\0\0", 6)},
            {nullptr, 6, "dflt", std::string("dflt\0\0", 6)},
        };
        // A new buffer for each row keeps one copy's bytes from hiding what the next one failed to
        // write. For len 0 and -1 content() is empty, so only the guard check can fail there.
        for (const Case& c : cases) {
            Guarded buf(c.len);
            x.getString("Sub", c.entry, buf.data(), c.len, c.defaultValue);
            EXPECT_EQ(buf.content(), c.expected) << (c.entry ? c.entry : "(null)") << " " << c.len;
            EXPECT_TRUE(buf.guardsIntact()) << c.len;
        }
        x.getString("Sub", "three", nullptr, 8, nullptr);  // no buffer: nothing to fill
        // A negative length leaves the buffer as it was, guard bytes and all.
        Guarded untouched(0);
        // Taken as unsigned, INT_MIN would be a length of 2147483648, so the sign has to be judged
        // before any such conversion. The buffer has no bytes of its own, only guards.
        x.getString("Sub", "three", untouched.data(), INT_MIN, nullptr);
        EXPECT_TRUE(untouched.guardsIntact());
    }));
}

// The list is each name followed by a zero, with one more zero at the end. The returned count
// leaves out that last zero: "one" takes 4 bytes and "three" 6, which makes 10, while a buffer for
// the whole list needs 11.
TEST(StoreAppData, KeyNamesSizeQueryAndSmallBuffers) {
    HostSandbox box;
    box.writeStore(kSub + "one=1\nthree=3\n");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        EXPECT_EQ(x.keyNames("Sub", nullptr, 0), 10);
        EXPECT_EQ(x.keyNames("Sub", nullptr, 4), 10);  // no buffer: the size is ignored
        Guarded whole(11);
        EXPECT_EQ(x.keyNames("Sub", whole.data(), 11), 10);
        EXPECT_EQ(whole.content(), std::string("one\0three\0\0", 11));
        EXPECT_TRUE(whole.guardsIntact());

        // These sizes cover no room at all, room for only a zero, cuts in and just after the first
        // name, and a buffer one byte short of the full 11.
        for (int size : {0, 1, 2, 4, 9, 10}) {
            Guarded buf(size);
            const int32_t count = x.keyNames("Sub", buf.data(), static_cast<uint32_t>(size));
            // The test fixes only an upper bound for the count of a cut list, not its exact value.
            EXPECT_LE(count, size) << size;
            EXPECT_TRUE(buf.guardsIntact()) << size;
            if (size > 0) {
                // Neither key name contains an x, so any x left over is a fill byte the call did
                // not write.
                EXPECT_EQ(buf.content().find('x'), std::string::npos) << size;  // all written
            }
        }
        // With 4 bytes the first name and its zero fit exactly, and no room is left for the zero
        // that would end the list.
        Guarded four(4);
        x.keyNames("Sub", four.data(), 4);
        EXPECT_EQ(four.content(), std::string("one\0", 4));

        Guarded missing(4);
        // An unknown section counts as an empty list: the count is 0, yet the first byte is still
        // set to zero so that the caller can walk the buffer.
        EXPECT_EQ(x.keyNames("Nothing", missing.data(), 4), 0);
        EXPECT_EQ(missing.bytes[0], '\0');
        EXPECT_EQ(x.keyNames("Nothing", nullptr, 0), 0);
    }));
}

// The third section's name is the base name with a trailing backslash. It is there to tell an
// empty sub-key from a null one, which deletion treats differently.
TEST(StoreAppData, DeleteNamesTheSubKeySectionAndNeverTheBase) {
    HostSandbox box;
    const std::string store =
        kBase + "k=v\n" + kSub + "a=1\nb=2\n" + "[Software\\Corvane\\Apps\\AppData\\]\nslash=1\n";
    box.writeStore(store);
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        x.deleteSection("Sub");
        x.deleteSection("Missing");
    }));
    EXPECT_EQ(box.readStore(), kBase + "k=v\n" + "[Software\\Corvane\\Apps\\AppData\\]\nslash=1\n");
    // Deletion puts the backslash before the sub-key even if that is empty, so this removes the
    // "AppData\" section and leaves the base alone. In setString an empty sub-key means the base
    // itself.
    ASSERT_TRUE(box.run([](HostLibrary& lib) { Exports(lib).deleteSection(""); }));
    EXPECT_EQ(box.readStore(), kBase + "k=v\n");
    // A null sub-key removes nothing, so the base section cannot be deleted through this export.
    ASSERT_TRUE(box.run([](HostLibrary& lib) { Exports(lib).deleteSection(nullptr); }));
    EXPECT_EQ(box.readStore(), kBase + "k=v\n");
}

TEST(StoreAppData, TraceLinesOfEveryExport) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    // Read after debug() and setLogTo(), so whatever those leave in the store belongs to the
    // baseline and the last check sees only what the traced calls wrote.
    const std::string before = box.readStore();
    // The prefixes below are compared character for character, spacing and letter case included.
    // They are the trace's own text and need not match the name of the export.
    const std::string sig = "IniDllInterface::";
    const std::string getString =
        sig +
        "getAppDataString( LPCSTR key, LPCSTR entry, LPSTR buf, int len, LPCSTR defaultValue) - ";
    const std::string setString =
        sig + "setAppDataString( LPCSTR key, LPCSTR entry, LPCSTR value) - ";
    const std::string getInt =
        sig + "GetAppDataInt( LPCSTR key, LPCSTR entry, int *value, int defaultValue) - ";
    const std::string setInt = sig + "SetAppDataInt( LPCSTR key, LPCSTR entry, int value) - ";
    const std::string keyNames =
        sig + "getAppDataInt( LPCSTR key, LPCSTR keyNames, DWORD buffSize) - ";

    // The calls build on one another through the store: getString reads what setString wrote, and
    // getInt finds the 41 from setInt and not its default 5. Six calls give an entering and an
    // exiting line each, 12 in all; deleteSection gives none.
    EXPECT_EQ(
        traceOf(box, {
                         [](HostLibrary& lib) { Exports(lib).setString("Sub", "e", "0123456789"); },
                         [](HostLibrary& lib) {
                             char buf[8];
                             // The ten-digit value fills all 8 bytes without a terminator, so the
                             // exiting line must stop at the length and shows '01234567'.
                             Exports(lib).getString("Sub", "e", buf, sizeof buf, nullptr);
                         },
                         [](HostLibrary& lib) {
                             // With no buffer there is nothing to quote, so the exiting line shows
                             // an empty text even though a default was given.
                             Exports(lib).getString(nullptr, nullptr, nullptr, 0, "d");
                         },
                         [](HostLibrary& lib) { Exports(lib).setInt("k", "e", 41); },
                         [](HostLibrary& lib) {
                             int32_t value = 0;
                             Exports(lib).getInt("k", "e", &value, 5);
                         },
                         [](HostLibrary& lib) { Exports(lib).keyNames("k", nullptr, 0); },
                         [](HostLibrary& lib) { Exports(lib).deleteSection("k"); },
                     }),
        (std::vector<std::string>{
            setString + "Entering Function:  key = Sub, entry = e, value = 0123456789",
            setString + "Exiting Function: ",
            getString + "Entering Function:  key = Sub, entry = e, defaultValue = ",
            getString + "Exiting Function:  Returning '01234567'",
            getString + "Entering Function:  key = , entry = , defaultValue = d",
            getString + "Exiting Function:  Returning ''",
            setInt + "Entering Function: , key = k, entry = e",
            setInt + "Exiting Function: ",
            getInt + "Entering Function: , key = k, entry = e, defaultValue = 5",
            getInt + "Exiting Function:  Returning *value = 41",
            keyNames + "Entering Function: , key = k",
            keyNames + "Exiting Function: ",
        }));
    EXPECT_EQ(box.readStore(), before + kSub + "e=0123456789\n");  // "k" was deleted again
}

// Sub-key, entry and value are all 65536 bytes long, so a fixed-size buffer or a 16-bit length
// along the way would cut or lose one of them.
TEST(StoreAppData, TextsOf64KiBGoInAndComeOutWhole) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        const std::string key(65536, 'k');
        const std::string entry(65536, 'e');
        const std::string value(65536, 'v');
        x.setString(key.c_str(), entry.c_str(), value.c_str());
        // One byte more than the value, so the terminator fits as well and the expected content is
        // the value plus a zero.
        Guarded buf(65537);
        x.getString(key.c_str(), entry.c_str(), buf.data(), 65537, nullptr);
        EXPECT_EQ(buf.content(), value + '\0');
        EXPECT_TRUE(buf.guardsIntact());
        // One name of 65536 bytes and its zero.
        EXPECT_EQ(x.keyNames(key.c_str(), nullptr, 0), 65537);
        Guarded cut(100);
        x.keyNames(key.c_str(), cut.data(), 100);
        // A name too long for the buffer is cut to 99 bytes so that the last one can be zero. The
        // list stays terminated, unlike the getString copy.
        EXPECT_EQ(cut.content(), std::string(99, 'e') + '\0');
        EXPECT_TRUE(cut.guardsIntact());
        // The default of a missing value is copied as long as it is.
        const std::string fallback(65536, 'd');
        // Exactly as long as the default, so the copy ends without a terminator and the guards
        // begin right behind it.
        Guarded def(65536);
        x.getString(key.c_str(), "missing", def.data(), 65536, fallback.c_str());
        EXPECT_EQ(def.content(), fallback);
        EXPECT_TRUE(def.guardsIntact());
    }));
    const std::string store = box.readStore();
    EXPECT_EQ(store, "[Software\\Corvane\\Apps\\AppData\\" + std::string(65536, 'k') + "]\n" +
                         std::string(65536, 'e') + "=" + std::string(65536, 'v') + "\n");
}

// A text that would read back as a different structure is refused as a whole, not shortened or
// escaped, so the store must stay byte for byte the same.
TEST(StoreAppData, TextsThatWouldChangeTheFileAreRefusedWhole) {
    HostSandbox box;
    const std::string store = kSub + "keep=1\n";
    box.writeStore(store);
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        // Line breaks are tried in the value and the entry, and a closing bracket with a line
        // break in the sub-key. The last three have none: "a=b" would read back as key a,
        // "[Injected]" looks like a header and ";comment" like a comment line.
        const char* const cases[][3] = {
            {"Sub", "e", "x\n[Injected]\nevil=1"},
            {"Sub", "e", "x\r\n[Injected]"},
            {"Sub", "e\n[Injected]\nevil", "1"},
            {"Sub]\n[Injected", "e", "1"},
            {"Sub", "a=b", "1"},
            {"Sub", "[Injected]", "1"},
            {"Sub", ";comment", "1"},
        };
        for (const auto& c : cases) x.setString(c[0], c[1], c[2]);
        // The number itself cannot hold a line break, but the sub-key and entry of the integer
        // export can, so they need the same check.
        x.setInt("Sub\n[Injected]", "e", 1);
        x.setInt("Sub", "e\n[Injected]", 1);
        // Nothing of the refused texts reads back.
        char buf[8];
        // Several refused rows used the entry e. Getting the default shows that not even the "x"
        // before the line break was kept.
        x.getString("Sub", "e", buf, sizeof buf, "none");
        EXPECT_STREQ(buf, "none");
    }));
    EXPECT_EQ(box.readStore(), store);

    // The trace says why; a store marked read-only is refused the same way.
    box.debug();
    box.setLogTo("w");
    const std::string set =
        "IniDllInterface::setAppDataString( LPCSTR key, LPCSTR entry, LPCSTR value) - ";
    // The reason stands between the entering and exiting lines, so a refusal still leaves the
    // function by its normal exit. The entering line shows the value with its line break
    // unchanged.
    EXPECT_EQ(
        traceOf(box, {[](HostLibrary& lib) { Exports(lib).setString("Sub", "e", "a\nb"); }}),
        (std::vector<std::string>{set + "Entering Function:  key = Sub, entry = e, value = a\nb",
                                  std::string(kRefusedStructure), set + "Exiting Function: "}));
    // Taken again because debug() and setLogTo() ran after the earlier comparison and may have
    // changed the store.
    const std::string traced = box.readStore();
    ASSERT_EQ(::chmod(box.storePath().c_str(), 0444), 0);
    EXPECT_EQ(
        traceOf(box, {[](HostLibrary& lib) { Exports(lib).setString("Sub", "e", "1"); }}),
        (std::vector<std::string>{set + "Entering Function:  key = Sub, entry = e, value = 1",
                                  std::string(kRefusedReadOnly), set + "Exiting Function: "}));
    EXPECT_EQ(box.readStore(), traced);
}

// Something other than a file at the store's path: a write fails and says what is there,
// reads give their defaults, and nothing waits on it (a FIFO no one writes to).
TEST(StoreAppData, AFifoSocketOrFolderAtTheStoreFailsTheWriteAndSaysWhatIsThere) {
    // Used for the failure trace and also as part of the expected message, so its wording must
    // match what the library says.
    struct Row {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Row rows[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a socket",
         [](const std::string& path) {
             // Binding creates the entry in the file system, and closing the descriptor does not
             // remove it, so the path still names a socket when the library meets it.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(fd, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less, because the copy below takes path.size() + 1 bytes to include the
             // terminator.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostSandbox box;
        const std::string path = box.storePath();
        // The make functions create only the last part of the path, so its parent folder has to
        // exist first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        row.make(path);
        // An ASSERT inside make returns only from that lambda, so the failure has to be looked for
        // here or the test would go on without the object.
        if (HasFatalFailure()) return;
        box.debug();
        // lstat does not open the object, so it cannot block on the FIFO. The lambda returns a
        // value, which rules out ASSERT and leaves EXPECT.
        const struct stat before = [&] {
            struct stat info {};
            EXPECT_EQ(::lstat(path.c_str(), &info), 0);
            return info;
        }();
        ASSERT_TRUE(box.run([](HostLibrary& lib) {
            Exports(lib).setString("Sub", "e", "value");
            char buf[16];
            Exports(lib).getString("Sub", "e", buf, sizeof buf, "default");
            EXPECT_STREQ(buf, "default");
        }));
        const std::vector<std::string> said = box.debug().messages();
        const std::string expected =
            "CIni - the store was not written: there is " + std::string(row.what) + " at " + path;
        // Exactly one: the failed write reports once and the read that follows adds no second
        // report. Other messages may be present.
        EXPECT_EQ(std::count(said.begin(), said.end(), expected), 1)
            << ::testing::PrintToString(said);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // The same inode and mode mean that the object was neither replaced by a new file nor
        // changed in type or permissions.
        EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

}  // namespace
}  // namespace sorn::test
