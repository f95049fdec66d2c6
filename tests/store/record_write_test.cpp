// Each record export through the loaded library: the whole record is one replacement of
// the store (counted as renames onto it), a record with a field the store refuses stores
// nothing, and a new user's first write makes the store folder for every store family.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "sorn/sorn.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

// One store family: a write through its exports, and the read that must give it back.
struct Family {
    const char* name;
    std::function<void(HostLibrary&)> write;
    std::function<void(HostLibrary&)> readBack;
};

// Starts from a zeroed record, so fields without a strcpy below hold empty text. The mask carries
// six bits, and installId is the field the refused case overwrites with a broken value.
USER_INFO profileRecord() {
    USER_INFO ui{};
    ui.mask = USER_INFO_EMAIL | USER_INFO_INSTALL_ID | USER_INFO_GENDER | USER_INFO_YEAR_OF_BIRTH |
              USER_INFO_LOCATION | USER_INFO_SUB_ID;
    std::strcpy(ui.email, "someone@example.test");
    std::strcpy(ui.displayName, "Some Town");
    std::strcpy(ui.zip, "12345");
    std::strcpy(ui.installId, "install-1");
    return ui;
}

// Sets the low eleven mask bits (0x7FF) but gives text to three fields. coBrand stays empty here,
// so the refused case can fill it without disturbing the others.
APP_SETTINGS settingsRecord() {
    APP_SETTINGS as{};
    as.mask = 0x7FFu;
    std::strcpy(as.setupFlag, "done");
    std::strcpy(as.instBy, "me");
    std::strcpy(as.un, "user");
    return as;
}

// One row for each store family. Write and read back are separate functions because the tests pass
// them to separate box.run calls: the values then have to come out of the store, and the literals
// in both halves must agree.
const Family kFamilies[] = {
    {"application data",
     [](HostLibrary& lib) {
         lib.get<decltype(SetAppDataString)>("SetAppDataString")("S", "k", "v");
     },
     [](HostLibrary& lib) {
         // Eight bytes are ample for "v" and its terminator, and the size is passed along with the
         // buffer.
         char buf[8];
         lib.get<decltype(GetAppDataString)>("GetAppDataString")("S", "k", buf, sizeof buf, "");
         EXPECT_STREQ(buf, "v");
     }},
    {"user profile",
     [](HostLibrary& lib) {
         USER_INFO ui = profileRecord();
         lib.get<decltype(SetUserInfo)>("SetUserInfo")(&ui);
     },
     [](HostLibrary& lib) {
         const USER_INFO ui = lib.get<decltype(GetUserInfo)>("GetUserInfo")();
         EXPECT_STREQ(ui.email, "someone@example.test");
         EXPECT_STREQ(ui.zip, "12345");
         EXPECT_STREQ(ui.installId, "install-1");
     }},
    {"application settings",
     [](HostLibrary& lib) {
         APP_SETTINGS as = settingsRecord();
         lib.get<decltype(SetAppSettings)>("SetAppSettings")(&as);
     },
     [](HostLibrary& lib) {
         const APP_SETTINGS as = lib.get<decltype(GetAppSettings)>("GetAppSettings")();
         EXPECT_STREQ(as.setupFlag, "done");
         EXPECT_STREQ(as.instBy, "me");
         EXPECT_STREQ(as.un, "user");
     }},
    {"notices",
     [](HostLibrary& lib) {
         TOAST_SETTINGS toast{};
         toast.mask = TOAST_SETTINGS_INET_CONN | TOAST_SETTINGS_DATA_COLL;
         std::strcpy(toast.inetConnChkBox, "1");
         std::strcpy(toast.dataCollChkBox, "0");
         lib.get<decltype(SetToastSettings)>("SetToastSettings")(&toast);
     },
     [](HostLibrary& lib) {
         const TOAST_SETTINGS toast = lib.get<decltype(GetToastSettings)>("GetToastSettings")();
         EXPECT_STREQ(toast.inetConnChkBox, "1");
         EXPECT_STREQ(toast.dataCollChkBox, "0");
     }},
    {"display preferences",
     [](HostLibrary& lib) {
         SET_DISPLAY_PREFS prefs{};
         std::strcpy(prefs.temp, "C");
         std::strcpy(prefs.pressure, "M");
         std::strcpy(prefs.windspeed, "K");
         std::strcpy(prefs.distance, "K");
         std::strcpy(prefs.precipitation, "M");
         // The one number in this record; its read back checks that an integer field survives as
         // well as the text codes.
         prefs.notifications = 5;
         // The export needs somewhere to put its error. The row does not look at it, as the read
         // back is what decides whether the write worked.
         SORNERROR er{};
         lib.get<decltype(SetDisplayPreferences)>("SetDisplayPreferences")(&prefs, &er);
     },
     [](HostLibrary& lib) {
         SORNERROR er{};
         const GET_DISPLAY_PREFS got =
             lib.get<decltype(GetDisplayPreferences)>("GetDisplayPreferences")(&er);
         EXPECT_STREQ(got.current.temp, "C");
         EXPECT_STREQ(got.current.distance, "K");
         EXPECT_EQ(got.current.notifications, 5);
     }},
};

// Failure lines show the family by its name.
void PrintTo(const Family& family, std::ostream* out) {
    *out << family.name;
}

// A record whose last field written holds a line break, which the store refuses: the fields
// before it must not be stored either.
struct RefusedRecord {
    const char* name;
    std::function<void(HostLibrary&)> write;
    // The store key as the trace line spells it, which is not the field's name: coBrand is
    // reported as cobrand, and dataCollChkBox as chk_box.
    const char* refusedKey;
};

const RefusedRecord kRefusedRecords[] = {
    {"application settings",
     [](HostLibrary& lib) {
         APP_SETTINGS as = settingsRecord();
         // Written out raw, this value would end its own line and begin a section [x] in the INI
         // text.
         std::strcpy(as.coBrand, "brand\r\n[x]");
         lib.get<decltype(SetAppSettings)>("SetAppSettings")(&as);
     },
     "cobrand"},
    {"user profile",
     [](HostLibrary& lib) {
         USER_INFO ui = profileRecord();
         // A bare line feed must be refused too: written raw, su=1 would become a key line of its
         // own.
         std::strcpy(ui.installId, "install\nsu=1");
         lib.get<decltype(SetUserInfo)>("SetUserInfo")(&ui);
     },
     "installid"},
    {"notices",
     [](HostLibrary& lib) {
         TOAST_SETTINGS toast{};
         toast.mask = TOAST_SETTINGS_INET_CONN | TOAST_SETTINGS_DATA_COLL;
         std::strcpy(toast.inetConnChkBox, "1");
         // A lone carriage return at the very end of the value is the smallest break tried here.
         std::strcpy(toast.dataCollChkBox, "0\r");
         lib.get<decltype(SetToastSettings)>("SetToastSettings")(&toast);
     },
     "chk_box"},
};

TEST(RecordWrite, RecordWithARefusedFieldStoresNothingAndSaysWhichKey) {
    for (const RefusedRecord& record : kRefusedRecords) {
        // A new sandbox for each record keeps one record's store and trace lines from being taken
        // for another's.
        HostSandbox box;
        // The store begins with an unrelated section, so the comparison below also shows that a
        // refused write leaves other applications' data alone.
        const std::string before = "[Software\\Corvane\\Apps\\AppData\\Other]\nx=1\n";
        box.writeStore(before);
        box.debug();
        box.setLogTo("w");
        // The baseline is read after setLogTo and not taken from `before`, so that whatever that
        // call leaves in the store belongs to the expected content.
        const std::string logTo = box.readStore();
        ASSERT_TRUE(box.run(record.write)) << record.name;
        // The whole text is compared, so one accepted field stored ahead of the refused one would
        // already fail here.
        EXPECT_EQ(box.readStore(), logTo) << record.name;
        // Other trace lines may surround the wanted one, so a single match is enough. The ending
        // alone is compared because the start of the line is outside this check; for the first
        // record it must end in "the value of cobrand".
        bool said = false;
        for (const std::string& line : traceMessages(box.debug().messages())) {
            said = said || line.ends_with(std::string(" - record not stored: the store refuses "
                                                      "the value of ") +
                                          record.refusedKey);
        }
        EXPECT_TRUE(said) << record.name;
    }
}

// The display codes are never refused: a code outside its list, a line break in it
// included, is replaced by the quantity's default, and the record is stored whole.
TEST(RecordWrite, DisplayCodeWithALineBreakIsStoredAsTheDefault) {
    // Write and read share one run here, because the test is about what the stored code turns into
    // and not about lasting storage.
    HostSandbox box;
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        SET_DISPLAY_PREFS prefs{};
        std::strcpy(prefs.temp, "C");
        std::strcpy(prefs.pressure, "M");
        std::strcpy(prefs.windspeed, "K");
        std::strcpy(prefs.distance, "K");
        // A valid code followed by a line break: it has to be treated as outside the list, not
        // trimmed or refused.
        std::strcpy(prefs.precipitation, "M\n");
        SORNERROR er{};
        lib.get<decltype(SetDisplayPreferences)>("SetDisplayPreferences")(&prefs, &er);
        const GET_DISPLAY_PREFS got =
            lib.get<decltype(GetDisplayPreferences)>("GetDisplayPreferences")(&er);
        EXPECT_STREQ(got.current.temp, "C");
        EXPECT_STREQ(got.current.windspeed, "K");
        // Asks just that no break comes back; which default took its place is left open.
        EXPECT_EQ(std::string(got.current.precipitation).find('\n'), std::string::npos);
    }));
    // Had the raw code been written, its own line feed and the one ending the line would stand
    // together as "M\n\n" in the store.
    EXPECT_EQ(box.readStore().find("M\n\n"), std::string::npos);
}

// Carries no state of its own. Each TEST_P below runs once for each row of kFamilies, so a new row
// gets both tests without further code.
class StoreFamily : public ::testing::TestWithParam<Family> {};

TEST_P(StoreFamily, WriteIsOneReplacementOfTheStore) {
    HostSandbox box;
    // Writing a store first makes the folder exist, which inotify_add_watch needs, and makes the
    // write under test a replacement and not a first creation.
    box.writeStore("[Software\\Corvane\\Apps\\AppData\\Other]\nx=1\n");
    const std::string folder = std::filesystem::path(box.storePath()).parent_path().string();
    // Non-blocking, so the read loop below ends with an error once the queue is empty; a blocking
    // descriptor would hang there.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Creations are watched too: each temporary's comes between two renames, so that the
    // queue never merges them into one.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    // The kernel queues the events while the write runs, so they can be counted afterwards without
    // a second thread.
    ASSERT_TRUE(box.run(GetParam().write));
    int renames = 0;
    // The buffer is read through inotify_event pointers and therefore needs that type's alignment.
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Creations and renames onto other names are passed over. A family that stored its
            // record field by field would rename onto apps.ini several times and raise the count
            // above one.
            if ((event->mask & IN_MOVED_TO) && std::strcmp(event->name, "apps.ini") == 0) ++renames;
            // Events vary in length: a fixed header, then len bytes of padded name. Stepping by
            // the header size alone would land inside the name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(renames, 1) << GetParam().name;
    // One rename could still carry half a record, so the fields are read back as well.
    ASSERT_TRUE(box.run(GetParam().readBack));
}

TEST_P(StoreFamily, NewUsersFirstWriteMakesTheStoreFolder) {
    HostSandbox box;
    // The precondition of the test: if the sandbox already had the folder, the write would prove
    // nothing about making it.
    ASSERT_FALSE(exists(std::filesystem::path(box.storePath()).parent_path().string()));
    ASSERT_TRUE(box.run(GetParam().write));
    ASSERT_TRUE(box.run(GetParam().readBack));
}

INSTANTIATE_TEST_SUITE_P(Families, StoreFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& param) {
                             // Test names may hold letters, digits and underscores but no spaces,
                             // so "user profile" becomes user_profile.
                             std::string name = param.param.name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace sorn::test
