// The user profile through the loaded library: every field's key and section, the mask
// rules of a write, the cut of long values and whole-width fields, the user name and
// the trace lines.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/lock_file.h"
#include "profile/decoys.h"
#include "profile_store.h"
#include "sorn/profile.h"
#include "store/ini.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

using GetUserInfoFn = USER_INFO();
using SetUserInfoFn = void(LPUSER_INFO);

// Every stored text field but the digest, which has its own tests.
struct StoredField {
    const char* name;
    size_t offset;
    // Counts the whole array, terminator included, so the longest text that can be read back is
    // width - 1.
    size_t width;
    // Points at one of the section constants. The test of long values compares this address, not
    // the text, to sort the keys by section.
    const std::string* section;
    const char* key;
    uint32_t bit;
};

// Expands a member to its name, offset and size, the first three initialisers of a StoredField, so
// the three cannot disagree.
#define SORN_FIELD(member) #member, offsetof(USER_INFO, member), sizeof(USER_INFO::member)
// The position of an entry matters: valueFor and the whole-width fill turn it into a letter, A for
// email through L for subId, which tells the fields apart in a failure.
const StoredField kFields[] = {
    {SORN_FIELD(email), &kProfileSection, "email", USER_INFO_EMAIL},
    {SORN_FIELD(installId), &kSetupSection, "installid", USER_INFO_INSTALL_ID},
    {SORN_FIELD(gender), &kProfileSection, "gender", USER_INFO_GENDER},
    {SORN_FIELD(yearOfBirth), &kProfileSection, "yob", USER_INFO_YEAR_OF_BIRTH},
    {SORN_FIELD(locationType), &kLocationsSection, "loctype_1", USER_INFO_LOCATION},
    {SORN_FIELD(locationId), &kLocationsSection, "locid_1", USER_INFO_LOCATION},
    {SORN_FIELD(displayName), &kLocationsSection, "dispname_1", USER_INFO_LOCATION},
    {SORN_FIELD(state), &kLocationsSection, "st_1", USER_INFO_LOCATION},
    {SORN_FIELD(country), &kLocationsSection, "ctry_1", USER_INFO_LOCATION},
    {SORN_FIELD(zip), &kLocationsSection, "zip_1", USER_INFO_LOCATION},
    {SORN_FIELD(dma), &kLocationsSection, "dma_1", USER_INFO_LOCATION},
    {SORN_FIELD(subId), &kProfileSection, "sub_id", USER_INFO_SUB_ID},
};
#undef SORN_FIELD

// Works on bytes so that one loop can reach members of different sizes. The offset is only valid
// for USER_INFO, so the entry must come from kFields.
char* fieldOf(USER_INFO& ui, const StoredField& field) {
    return reinterpret_cast<char*>(&ui) + field.offset;
}

std::string textOf(const USER_INFO& ui, const StoredField& field) {
    const char* start = reinterpret_cast<const char*>(&ui) + field.offset;
    // strnlen stops at the field's width, so a field without a terminator yields its full width
    // and never the bytes of the next one.
    return std::string(start, strnlen(start, field.width));
}

// A value of `length` characters that tells the fields apart: the field's index as a
// letter, then digits.
std::string valueFor(size_t index, size_t length) {
    std::string value(length, '0');
    // The digits follow the position, so index 2 and length 5 give C1234, and a value cut at the
    // wrong place no longer compares equal. Length 0 gives an empty string.
    for (size_t i = 0; i < length; ++i) value[i] = static_cast<char>('0' + (i % 10));
    if (length > 0) value[0] = static_cast<char>('A' + index);
    return value;
}

// Copies no terminator: the caller zeroes ui first, and a value shorter than the field then ends
// at the zero that follows. A longer value is cut at the width, so it cannot spill into the next
// member.
void put(USER_INFO& ui, const StoredField& field, const std::string& value) {
    std::memcpy(fieldOf(ui, field), value.data(), std::min(value.size(), field.width));
}

TEST(UserInfo, EmptyStoreGivesFullMaskAndEmptyFields) {
    HostSandbox box;
    // Set so that the expected userName does not depend on the account that runs the tests.
    box.env["UserName"] = "sandbox-user";
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        const USER_INFO ui = lib.get<GetUserInfoFn>("GetUserInfo")();
        // The mask of a read is full even with nothing stored, so it does not tell which fields
        // have values.
        EXPECT_EQ(ui.mask, 0xFFu);
        for (const StoredField& field : kFields) EXPECT_EQ(textOf(ui, field), "") << field.name;
        EXPECT_STREQ(ui.credentialDigest, "");
        EXPECT_STREQ(ui.userName, "sandbox-user");
        const char zeros[sizeof ui.padding] = {};
        EXPECT_EQ(std::memcmp(ui.padding, zeros, sizeof zeros), 0);
    }));
    EXPECT_FALSE(exists(box.storePath()));  // reading makes no file
}

TEST(UserInfo, EveryFieldRoundTripsAtItsLongestUnderItsKey) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        USER_INFO ui{};
        ui.mask = 0xFF;
        for (size_t i = 0; i < std::size(kFields); ++i) {
            // One less than the width is the longest text that still leaves room for its
            // terminator, so it must come back uncut.
            put(ui, kFields[i], valueFor(i, kFields[i].width - 1));
        }
        // The full mask includes the user name's bit, yet the name must not be stored. The
        // distinctive text lets the last check search the whole store for it.
        std::strcpy(ui.userName, "not-stored");
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
        const USER_INFO back = lib.get<GetUserInfoFn>("GetUserInfo")();
        for (size_t i = 0; i < std::size(kFields); ++i) {
            EXPECT_EQ(textOf(back, kFields[i]), valueFor(i, kFields[i].width - 1))
                << kFields[i].name;
        }
    }));
    const std::string store = box.readStore();
    for (size_t i = 0; i < std::size(kFields); ++i) {
        EXPECT_EQ(storedValue(store, *kFields[i].section, kFields[i].key),
                  valueFor(i, kFields[i].width - 1))
            << kFields[i].name;
    }
    EXPECT_EQ(store.find("not-stored"), std::string::npos);
}

TEST(UserInfo, WritesOnlyTheFieldsOfTheMaskAndAlwaysTheDecoy) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> written;  // keys present after the write
    };
    // The location bit stands for seven keys at once, so its case expects them all. The user
    // name's bit and the high bits expect none, just like mask 0.
    const Case cases[] = {
        {0x00, {}},
        {USER_INFO_USER_NAME, {}},
        {0xFFFFFF00u, {}},  // bits above 0x80 mean nothing
        {USER_INFO_EMAIL, {"email"}},
        {USER_INFO_SUB_ID | USER_INFO_GENDER, {"sub_id", "gender"}},
        {USER_INFO_INSTALL_ID, {"installid"}},
        {USER_INFO_LOCATION,
         {"dispname_1", "locid_1", "loctype_1", "st_1", "ctry_1", "zip_1", "dma_1"}},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        box.writeStore("");
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            USER_INFO ui{};
            // The cases fill the same fields and differ only in the mask, so an unexpected key was
            // written in spite of its bit.
            ui.mask = c.mask;
            std::strcpy(ui.email, "e@x");
            std::strcpy(ui.subId, "s1");
            std::strcpy(ui.gender, "f");
            std::strcpy(ui.installId, "inst");
            std::strcpy(ui.zip, "12345");  // the other location fields stay empty
            std::strcpy(ui.userName, "someone");
            lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
        }));
        const std::string store = box.readStore();
        for (const StoredField& field : kFields) {
            // Presence is tested, not content, since a selected field that is empty must still
            // leave its key.
            const bool expected =
                std::find(c.written.begin(), c.written.end(), field.key) != c.written.end();
            EXPECT_EQ(storedValue(store, *field.section, field.key).has_value(), expected)
                << std::hex << c.mask << " " << field.key;
        }
        // The dash stands for an absent key, which must not be confused with an empty value: only
        // the location case gives dma_1 an empty string.
        EXPECT_EQ(storedValue(store, kLocationsSection, "dma_1").value_or("-"),
                  c.mask == USER_INFO_LOCATION ? "" : "-");
        EXPECT_FALSE(storedValue(store, kProfileSection, "update_cycle"));
        // last_cycle must appear for every mask, even 0. Its value has to be an entry of the decoy
        // table, so the check is for membership and not for one fixed text.
        const auto decoy = storedValue(store, kProfileSection, "last_cycle");
        ASSERT_TRUE(decoy) << std::hex << c.mask;
        const auto& table = decoys::table();
        EXPECT_NE(std::find(table.begin(), table.end(), *decoy), table.end()) << *decoy;
        EXPECT_EQ(store.find("someone"), std::string::npos);
    }
}

TEST(UserInfo, KeysOfUnsetBitsKeepTheirValues) {
    HostSandbox box;
    // update_cycle is seeded as well: a write that does not select the digest must leave it as it
    // was.
    box.writeStore(section(kProfileSection, "email=old@x\nyob=1970\nupdate_cycle=kept\n") +
                   section(kLocationsSection, "locid_1=L1\n"));
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        USER_INFO ui{};
        ui.mask = USER_INFO_YEAR_OF_BIRTH;
        std::strcpy(ui.yearOfBirth, "1980");
        // Filled although its bit is clear: new@x in the store would show that the write went by
        // the fields and not by the mask.
        std::strcpy(ui.email, "new@x");
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
    }));
    const std::string store = box.readStore();
    EXPECT_EQ(storedValue(store, kProfileSection, "yob"), "1980");
    EXPECT_EQ(storedValue(store, kProfileSection, "email"), "old@x");
    EXPECT_EQ(storedValue(store, kProfileSection, "update_cycle"), "kept");
    EXPECT_EQ(storedValue(store, kLocationsSection, "locid_1"), "L1");
}

TEST(UserInfo, LongStoredValuesAreCutToTheirFields) {
    HostSandbox box;
    std::string profile, locations, setup;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        // Keys are gathered per section first, so that the store gets each section once with all
        // its lines.
        std::string& lines = kFields[i].section == &kProfileSection     ? profile
                             : kFields[i].section == &kLocationsSection ? locations
                                                                        : setup;
        lines += std::string(kFields[i].key) + "=" + valueFor(i, 250) + "\n";
    }
    box.writeStore(section(kProfileSection, profile) + section(kLocationsSection, locations) +
                   section(kSetupSection, setup));
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        const USER_INFO ui = lib.get<GetUserInfoFn>("GetUserInfo")();
        for (size_t i = 0; i < std::size(kFields); ++i) {
            // For one index a shorter value is the start of a longer one, so the expected cut is
            // simply valueFor with the smaller length: a field of width 6 would keep five of the
            // 250 characters.
            EXPECT_EQ(textOf(ui, kFields[i]), valueFor(i, kFields[i].width - 1)) << kFields[i].name;
        }
    }));
}

TEST(UserInfo, FieldsFillingTheirWholeWidthNeverReadTheNextField) {
    HostSandbox box;
    box.writeStore("");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        USER_INFO ui;
        // Leaves no zero byte in the structure, so nothing but its width ends a field. The mask
        // has to be set after this fill, which would otherwise overwrite it.
        std::memset(&ui, 'x', sizeof ui);
        for (size_t i = 0; i < std::size(kFields); ++i) {
            // Different letters make a read past the end of a field show up as a foreign letter in
            // the stored value.
            std::memset(fieldOf(ui, kFields[i]), 'A' + static_cast<int>(i), kFields[i].width);
        }
        std::memset(ui.credentialDigest, 'd', sizeof ui.credentialDigest);
        ui.mask = 0xFF;
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
        const USER_INFO back = lib.get<GetUserInfoFn>("GetUserInfo")();
        for (size_t i = 0; i < std::size(kFields); ++i) {
            EXPECT_EQ(textOf(back, kFields[i]),
                      std::string(kFields[i].width - 1, static_cast<char>('A' + i)))
                << kFields[i].name;
        }
        // The digest was given without a prefix and comes back with MD5: in front, 4 + 46 = 50
        // characters in all.
        EXPECT_EQ(std::string(back.credentialDigest), "MD5:" + std::string(46, 'd'));
    }));
    const std::string store = box.readStore();
    for (size_t i = 0; i < std::size(kFields); ++i) {
        // The store holds one character more than the read gave: a full field is stored at its
        // whole width, and only the read gives up one character for the terminator.
        EXPECT_EQ(storedValue(store, *kFields[i].section, kFields[i].key),
                  std::string(kFields[i].width, static_cast<char>('A' + i)))
            << kFields[i].name;
    }
}

// Looks up the effective uid, not the real one. getpwuid returns null for a uid without an entry,
// and the result is then empty.
std::string logonName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

TEST(UserInfo, UserNameComesFromTheEnvironmentElseTheLogonName) {
    struct Case {
        const char* environment;
        std::string expected;
    };
    // The third name has 70 characters and must come back as its first 50.
    const Case cases[] = {
        {"alice", "alice"},
        {"", logonName()},  // empty counts as absent
        {"0123456789012345678901234567890123456789012345678901234567890123456789",
         "01234567890123456789012345678901234567890123456789"},
    };
    for (const Case& c : cases) {
        HostSandbox box;
        box.env["UserName"] = c.environment;
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            const USER_INFO ui = lib.get<GetUserInfoFn>("GetUserInfo")();
            EXPECT_EQ(std::string(ui.userName), c.expected);
        }));
    }
}

TEST(UserInfo, TraceLinesHoldNoFieldValue) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        USER_INFO ui{};
        ui.mask = 0xFF;
        for (size_t i = 0; i < std::size(kFields); ++i) put(ui, kFields[i], valueFor(i, 4));
        std::strcpy(ui.credentialDigest, "MD5:0123456789abcdef0123456789abcdef");
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
        // A null pointer must be survived and still be traced by the usual pair of lines, with no
        // extra one.
        lib.get<SetUserInfoFn>("SetUserInfo")(nullptr);
        lib.get<GetUserInfoFn>("GetUserInfo")();
    }));
    const std::string set = "IniDllInterface::SetUserInfo( LPUSER_INFO ui) - ";
    const std::string get = "IniDllInterface::GetUserInfo() - ";
    // Comparing the exact list leaves no room for a line with a field value or the digest: three
    // calls give three pairs, the null one included.
    EXPECT_EQ(traceMessages(box.debug().messages()),
              (std::vector<std::string>{set + "Entering Function: ", set + "Exiting Function: ",
                                        set + "Entering Function: ", set + "Exiting Function: ",
                                        get + "Entering Function: ", get + "Exiting Function: "}));
}

TEST(UserInfo, RecordWaitsOnceForABusyStoreLockThenIsKept) {
    HostSandbox box;
    box.debug();
    box.setLogTo("w");
    USER_INFO ui{};
    ui.mask = 0xFF;
    // Four characters must fit each field, since the store is later compared with the uncut value.
    for (size_t i = 0; i < std::size(kFields); ++i) put(ui, kFields[i], valueFor(i, 4));
    ASSERT_TRUE(box.run([&](HostLibrary& lib) {
        // Another writer holds the store's lock for good (here: this process, on its own
        // descriptor, in the sandbox's runtime folder).
        std::optional<platform::posix::LockFile> lock;
        // Without this lock in hand there would be no contention to test, hence the assertion.
        // lock lives to the end of the lambda and so covers the whole SetUserInfo call.
        ASSERT_EQ(platform::posix::LockFile::acquire("apps.ini", 0, lock),
                  platform::posix::LockFile::Outcome::Acquired);
        lib.get<SetUserInfoFn>("SetUserInfo")(&ui);
    }));
    const std::string set = "IniDllInterface::SetUserInfo( LPUSER_INFO ui) - ";
    // The record touches three sections and at least twelve keys but reports the missing lock
    // once; a message per key or per section would fail the exact comparison.
    EXPECT_EQ(
        traceMessages(box.debug().messages()),
        (std::vector<std::string>{set + "Entering Function: ", std::string(kWrittenWithoutLock),
                                  set + "Exiting Function: "}));
    const std::string store = box.readStore();
    for (size_t i = 0; i < std::size(kFields); ++i) {
        // Going on without the lock must not cost data, so each field is looked up in the store.
        EXPECT_EQ(storedValue(store, *kFields[i].section, kFields[i].key), valueFor(i, 4))
            << kFields[i].name;
    }
}

}  // namespace
}  // namespace sorn::test
