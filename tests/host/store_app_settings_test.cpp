// The setup flag and the application settings record through the loaded library: the
// mask rules, where each field is kept, the cuts to the field widths, fields without a
// terminator, the double-byte-safe copy of the flag and the nested trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sorn/sorn.h"
#include "store_trace.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

// Four of the record's keys live in the base section (su, setupprodcode, ea, un) and four under
// Setup (instby, cobrand, prodcode, appver).
const std::string kBase = "[Software\\Corvane\\Apps\\AppData]\n";
const std::string kSetup = "[Software\\Corvane\\Apps\\AppData\\Setup]\n";

// Types come from the declarations in sorn.h, so a changed prototype, such as another return type
// for the record, fails to compile here.
struct Exports {
    explicit Exports(HostLibrary& lib)
        : getFlag(lib.get<decltype(GetAppSetupFlag)>("GetAppSetupFlag")),
          setFlag(lib.get<decltype(SetAppSetupFlag)>("SetAppSetupFlag")),
          get(lib.get<decltype(GetAppSettings)>("GetAppSettings")),
          set(lib.get<decltype(SetAppSettings)>("SetAppSettings")) {}
    decltype(GetAppSetupFlag)* getFlag;
    decltype(SetAppSetupFlag)* setFlag;
    decltype(GetAppSettings)* get;
    decltype(SetAppSettings)* set;
};

// Clears the whole field before copying, so no earlier bytes remain behind a short text. A text as
// long as the field or longer fills it and leaves no terminator.
void put(char* field, size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width));
}
// The width comes from sizeof, so the member must be an array; with a pointer it would be the
// pointer's size.
#define PUT(record, member, text) put((record).member, sizeof((record).member), text)

// Stops at the first zero or at the width, so a field without a terminator is not read beyond its
// end.
std::string text(const char* field, size_t width) {
    return std::string(field, ::strnlen(field, width));
}
// The record is evaluated once, because sizeof does not evaluate its operand. A temporary such as
// x.get() works too, since the text is copied before the temporary goes away.
#define TEXT(record, member) text((record).member, sizeof((record).member))

TEST(StoreAppSettings, EmptyStoreGivesEveryBitAndZeroBytes) {
    HostSandbox box;
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        const APP_SETTINGS record = Exports(lib).get();
        // 0x78F has bits 0 to 3 and 7 to 10 set, one for each of the eight fields. A read sets
        // them all even if no key was found.
        EXPECT_EQ(record.mask, 0x78Fu);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        // Goes byte by byte from behind the mask, so the reserved spans and any padding have to be
        // zero as well, not just the text fields.
        for (size_t i = sizeof record.mask; i < sizeof record; ++i) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }));
}

// A read keeps the last byte of each field for the terminator, so the longest text is one less
// than the field's width: 600 bytes of su become 40, and "12345678" becomes "12345".
TEST(StoreAppSettings, ReadFindsEachKeyInItsSectionAndCutsToTheWidth) {
    HostSandbox box;
    box.writeStore(
        kBase + "su=" + std::string(600, 's') + "\nsetupprodcode=" + std::string(300, 'p') +
        "\nea=mail\nun=" + std::string(260, 'u') + "\n" + kSetup +
        "instby=" + std::string(40, 'i') + "\ncobrand=brand\nprodcode=12345\nappver=12345678\n" +
        // Keys in the wrong section are not the record's.
        "su=wrong\nea=wrong\n");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        APP_SETTINGS r = Exports(lib).get();
        EXPECT_EQ(r.mask, 0x78Fu);
        EXPECT_EQ(TEXT(r, setupFlag), std::string(40, 's'));
        EXPECT_EQ(TEXT(r, instBy), std::string(30, 'i'));
        EXPECT_EQ(TEXT(r, coBrand), "brand");
        EXPECT_EQ(TEXT(r, setupProductCode), std::string(260, 'p'));
        EXPECT_EQ(TEXT(r, ea), "mail");
        EXPECT_EQ(TEXT(r, productCode), "12345");
        EXPECT_EQ(TEXT(r, appVersion), "12345");
        // 260 bytes is the longest text that fits this field, so here nothing is cut.
        EXPECT_EQ(TEXT(r, un), std::string(260, 'u'));
    }));
}

// The record holds three filled fields, but only the one whose bit is set may reach the store.
TEST(StoreAppSettings, WriteStoresOnlyTheMaskedFieldsWhereTheyBelong) {
    HostSandbox box;
    const std::string original = kBase + "keep=1\n";
    box.writeStore(original);
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        APP_SETTINGS r{};
        PUT(r, setupFlag, "flag");
        PUT(r, instBy, "installer");
        PUT(r, coBrand, "brand");
        // Neither an empty mask nor a null record may write anything; the final comparison would
        // show a key from either.
        r.mask = 0;  // nothing
        x.set(&r);
        x.set(nullptr);
        // 0x70 and 0x800 lie outside 0x78F, as does the top bit. They must neither write something
        // nor stop the valid bit beside them from working.
        r.mask = APP_SETTINGS_INST_BY | 0x70 | 0x800 | 0x80000000u;  // reserved bits ignored
        x.set(&r);
    }));
    EXPECT_EQ(box.readStore(), original + kSetup + "instby=installer\n");
}

TEST(StoreAppSettings, RecordWrittenAndReadBackKeepsEveryField) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        APP_SETTINGS r{};
        // put() later clears only the named fields, so the noise stays in the reserved spans and
        // would show up in the result if it were stored or passed through.
        std::memset(&r, 0x5A, sizeof r);  // reserved spans full of noise
        r.mask = 0xFFFFFFFFu;
        PUT(r, setupFlag, "1");
        PUT(r, instBy, "setup");
        PUT(r, coBrand, "brand");
        PUT(r, setupProductCode, "SP-1");
        PUT(r, ea, "a@b");
        PUT(r, productCode, "P1234");
        PUT(r, appVersion, "6.1.2");
        PUT(r, un, "user");
        x.set(&r);
        const APP_SETTINGS back = x.get();
        // All 32 bits were set on writing, yet the mask read back is 0x78F, so it is not an echo
        // of the one passed in.
        EXPECT_EQ(back.mask, 0x78Fu);
        EXPECT_EQ(TEXT(back, setupFlag), "1");
        EXPECT_EQ(TEXT(back, instBy), "setup");
        EXPECT_EQ(TEXT(back, coBrand), "brand");
        EXPECT_EQ(TEXT(back, setupProductCode), "SP-1");
        EXPECT_EQ(TEXT(back, ea), "a@b");
        EXPECT_EQ(TEXT(back, productCode), "P1234");
        EXPECT_EQ(TEXT(back, appVersion), "6.1.2");
        EXPECT_EQ(TEXT(back, un), "user");
        for (char c : back.reserved1) ASSERT_EQ(c, 0);
        for (char c : back.reserved2) ASSERT_EQ(c, 0);
    }));
    // Also shows that the reserved spans produce no keys of their own.
    EXPECT_EQ(box.readStore(), kBase + "su=1\nsetupprodcode=SP-1\nea=a@b\nun=user\n" + kSetup +
                                   "instby=setup\ncobrand=brand\nprodcode=P1234\nappver=6.1.2\n");
}

// Writing uses the full width of a field without a terminator, while reading gives up one byte for
// it. So 41 bytes of su are stored and 40 come back.
TEST(StoreAppSettings, FieldsWithoutATerminatorAreStoredAtTheirWidth) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        APP_SETTINGS r;
        std::memset(&r, 'z', sizeof r);  // no zero byte anywhere, the reserved spans included
        // Set after the fill, which would otherwise leave the mask made of 'z' bytes as well.
        r.mask = 0x78F;
        x.set(&r);
        const APP_SETTINGS back = x.get();
        EXPECT_EQ(TEXT(back, setupFlag), std::string(40, 'z'));
        EXPECT_EQ(TEXT(back, productCode), std::string(5, 'z'));
        EXPECT_EQ(TEXT(back, un), std::string(260, 'z'));
    }));
    const auto z = [](size_t n) { return std::string(n, 'z'); };
    // The stored lengths 41, 261, 31 and 6 are the field widths; a write that ran on into the next
    // field would give a longer row of z.
    EXPECT_EQ(box.readStore(), kBase + "su=" + z(41) + "\nsetupprodcode=" + z(261) +
                                   "\nea=" + z(41) + "\nun=" + z(261) + "\n" + kSetup +
                                   "instby=" + z(31) + "\ncobrand=" + z(31) + "\nprodcode=" + z(6) +
                                   "\nappver=" + z(6) + "\n");
}

// Works on one key throughout, so each setFlag replaces the value before it.
TEST(StoreAppSettings, SetupFlagCopyIsFixedLengthAndWholeCharacters) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        Exports x(lib);
        x.setFlag("x");
        char buf[8 + 2];
        std::memset(buf, '#', sizeof buf);
        x.getFlag(buf, 8, "d");
        // The two bytes behind len must keep their '#', while the rest of the 8 is padded with
        // zeros.
        EXPECT_EQ(std::string(buf, sizeof buf), std::string("x\0\0\0\0\0\0\0##", 10));
        // The record's setup flag and the flag export share the key su, so a flag set alone shows
        // up in the record.
        EXPECT_EQ(TEXT(x.get(), setupFlag), "x");

        x.setFlag("abcdef");
        struct Case {
            int len;
            std::string expected;  // len bytes and two guard bytes
        } cases[] = {
            {4, "abcd##"},
            {1, "a##"},
            {0, "##"},
            {-1, "##"},
        };
        for (const Case& c : cases) {
            std::memset(buf, '#', sizeof buf);
            x.getFlag(buf, c.len, nullptr);
            // Compares len bytes plus two guards, so for 0 and -1 just the guards are checked.
            EXPECT_EQ(std::string(buf, c.expected.size()), c.expected) << c.len;
        }
        x.getFlag(nullptr, 4, nullptr);

        // "a" then a two-byte character: a cut through the character leaves a zero instead.
        x.setFlag("a\xC3\xA9");
        std::memset(buf, '#', sizeof buf);
        // The stored text is 61 C3 A9 in hex. Two bytes would end after C3, half a character, so
        // that place gets a zero and only "a" is returned.
        x.getFlag(buf, 2, nullptr);
        EXPECT_EQ(std::string(buf, 4), std::string("a\0##", 4));
        // The buffer is not refilled: the call before it could touch only two bytes, so the fourth
        // is still '#' and serves as the guard.
        x.getFlag(buf, 3, nullptr);
        EXPECT_EQ(std::string(buf, 4), "a\xC3\xA9#");

        x.setFlag(nullptr);  // the empty text: the key stays
        std::memset(buf, '#', sizeof buf);
        // The key exists with an empty value, so the default "d" is not used and all four bytes
        // are zero.
        x.getFlag(buf, 4, "d");
        EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    }));
    EXPECT_EQ(box.readStore(), kBase + "su=\n");
    // A new sandbox without the key, since the first one now holds an empty su, which would keep
    // the default from being used.
    HostSandbox missing;
    ASSERT_TRUE(missing.run([](HostLibrary& lib) {
        char buf[4];
        Exports(lib).getFlag(buf, 4, "dflt");
        // The default fills all four bytes without a terminator, so the length has to be given
        // when comparing.
        EXPECT_EQ(std::string(buf, 4), "dflt");
    }));
}

TEST(StoreAppSettings, RecordExportsShowTheFlagExportsNestedInTheirLines) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    const std::string sig = "IniDllInterface::";
    const std::string getFlag =
        sig + "GetAppSetupFlag( LPSTR buf, int len, LPCSTR defaultValue) - ";
    const std::string setFlag = sig + "SetAppSetupFlag( LPCSTR value) - ";
    const std::string get = sig + "GetAppSettings( ) - ";
    const std::string set = sig + "setAppSettings( LPAPP_SETTINGS as) - ";
    // The record exports go through the flag exports for the setup flag, so the flag's two lines
    // stand between their own. The un field is also written but adds no lines. The calls share one
    // store, which is why get returns the 'x' set just before.
    EXPECT_EQ(traceOf(box, {
                               [](HostLibrary& lib) {
                                   APP_SETTINGS r{};
                                   r.mask = APP_SETTINGS_SETUP_FLAG | APP_SETTINGS_UN;
                                   PUT(r, setupFlag, "x");
                                   Exports(lib).set(&r);
                               },
                               [](HostLibrary& lib) { Exports(lib).get(); },
                               [](HostLibrary& lib) { Exports(lib).setFlag("abcdef"); },
                               [](HostLibrary& lib) {
                                   char buf[4];
                                   Exports(lib).getFlag(buf, 4, nullptr);
                               },
                           }),
              (std::vector<std::string>{
                  set + "Entering Function: ",
                  setFlag + "Entering Function:  value = x",
                  setFlag + "Exiting Function: ",
                  set + "Exiting Function: ",
                  get + "Entering Function: ",
                  getFlag + "Entering Function:  defaultValue = ",
                  getFlag + "Exiting Function:  Returning 'x'",
                  get + "Exiting Function: ",
                  setFlag + "Entering Function:  value = abcdef",
                  setFlag + "Exiting Function: ",
                  getFlag + "Entering Function:  defaultValue = ",
                  // No more than len bytes of an unterminated copy.
                  getFlag + "Exiting Function:  Returning 'abcd'",
              }));
}

}  // namespace
}  // namespace sorn::test
