// The notice settings through the loaded library: the first character of each stored
// value, the mask of a write, and value-free trace lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "profile_store.h"
#include "sorn/profile.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

using GetToastFn = TOAST_SETTINGS();
using SetToastFn = void(LPTOAST_SETTINGS);

// Both settings use the same key, chk_box, in sections of their own, so a check must look the
// value up by section; a plain search for the key could find the other one.
const std::string kInetConn = "Software\\Corvane\\Apps\\AppData\\Inet_Conn_Toast";
const std::string kDataColl = "Software\\Corvane\\Apps\\AppData\\Data_Coll_Toast";

TEST(Toast, ReadGivesFirstCharactersMaskThreeAndZeroReserve) {
    struct Case {
        std::string store;
        const char* inetConn;
        const char* dataColl;
    };
    // The cases are no store at all, two values cut to their first character (TRUE gives T), an
    // empty value with the other section absent, and a 250-character value of which one y remains.
    const Case cases[] = {
        {"", "", ""},
        {section(kInetConn, "chk_box=TRUE\n") + section(kDataColl, "chk_box=0\n"), "T", "0"},
        {section(kDataColl, "chk_box=\n"), "", ""},
        {section(kInetConn, "chk_box=" + std::string(250, 'y') + "\n"), "y", ""},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        // The first case skips writeStore, so the read meets a missing file instead of an empty
        // one.
        if (!c.store.empty()) box.writeStore(c.store);
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            const TOAST_SETTINGS toast = lib.get<GetToastFn>("GetToastSettings")();
            EXPECT_EQ(toast.mask, 0x03u);
            EXPECT_STREQ(toast.inetConnChkBox, c.inetConn);
            EXPECT_STREQ(toast.dataCollChkBox, c.dataColl);
            const char zeros[sizeof toast.reserved] = {};
            EXPECT_EQ(std::memcmp(toast.reserved, zeros, sizeof zeros), 0);
        }));
    }
}

TEST(Toast, WriteStoresOnlyTheFieldsOfTheMask) {
    struct Case {
        uint32_t mask;
        const char* inetConn;  // stored value afterwards; nullptr: key left as it was
        const char* dataColl;
    };
    // Bit 0x01 selects inetConnChkBox and 0x02 dataCollChkBox. 0xFFFFFFFC sets every bit except
    // these two and must write nothing.
    const Case cases[] = {
        {0x00, nullptr, nullptr}, {0x01, "Y", nullptr},
        {0x02, nullptr, ""},  // an empty field writes an empty value
        {0x03, "Y", ""},          {0xFFFFFFFCu, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        // Both keys start with distinct old values, so an untouched key can be told from one
        // written empty or written with the wrong field.
        box.writeStore(section(kInetConn, "chk_box=old1\n") + section(kDataColl, "chk_box=old2\n"));
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            TOAST_SETTINGS toast{};
            toast.mask = c.mask;
            // dataCollChkBox stays empty from the zero initialisation, which makes mask 0x02
            // replace old2 with an empty value.
            toast.inetConnChkBox[0] = 'Y';
            std::memset(toast.reserved, 'r', sizeof toast.reserved);  // never read
            lib.get<SetToastFn>("SetToastSettings")(&toast);
        }));
        const std::string store = box.readStore();
        EXPECT_EQ(storedValue(store, kInetConn, "chk_box"), c.inetConn ? c.inetConn : "old1")
            << c.mask;
        EXPECT_EQ(storedValue(store, kDataColl, "chk_box"), c.dataColl ? c.dataColl : "old2")
            << c.mask;
        // Nine r characters in a row do not occur in the seeded text, so finding them would mean
        // that reserved bytes reached the store.
        EXPECT_EQ(store.find('r' + std::string(8, 'r')), std::string::npos);
    }
}

TEST(Toast, FieldsFillingTheirWidthAreStoredWithoutTheNextBytes) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        TOAST_SETTINGS toast;
        // With q in every byte, no terminator follows the two characters copied below. A write
        // that relied on one would run on into the neighbouring bytes.
        std::memset(&toast, 'q', sizeof toast);
        toast.mask = 0x03;
        std::memcpy(toast.inetConnChkBox, "ab", 2);
        std::memcpy(toast.dataCollChkBox, "cd", 2);
        lib.get<SetToastFn>("SetToastSettings")(&toast);
        // The write keeps both characters but a read returns one: ab is stored in full and comes
        // back as a.
        const TOAST_SETTINGS back = lib.get<GetToastFn>("GetToastSettings")();
        EXPECT_STREQ(back.inetConnChkBox, "a");
        EXPECT_STREQ(back.dataCollChkBox, "c");
    }));
    const std::string store = box.readStore();
    EXPECT_EQ(storedValue(store, kInetConn, "chk_box"), "ab");
    EXPECT_EQ(storedValue(store, kDataColl, "chk_box"), "cd");
}

TEST(Toast, TraceLinesHoldNoValue) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        TOAST_SETTINGS toast{};
        toast.mask = 0x03;
        toast.inetConnChkBox[0] = 'K';
        toast.dataCollChkBox[0] = 'J';
        lib.get<SetToastFn>("SetToastSettings")(&toast);
        lib.get<GetToastFn>("GetToastSettings")();
    }));
    const std::string set = "IniDllInterface::SetToastSettings( LPTOAST_SETTINGS toast) - ";
    const std::string get = "IniDllInterface::GetToastSettings( ) - ";
    // The whole list is compared, so an extra line holding K or J would fail as surely as a wrong
    // one. Each call gives one entering and one exiting line.
    EXPECT_EQ(traceMessages(box.debug().messages()),
              (std::vector<std::string>{set + "Entering Function: ", set + "Exiting Function: ",
                                        get + "Entering Function: ", get + "Exiting Function: "}));
}

}  // namespace
}  // namespace sorn::test
