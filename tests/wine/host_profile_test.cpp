// The record families through the loaded sorn.dll: records written by pointer come back by
// value through the system's profile functions, and the display units missing from the
// store are taken from the site's preference cookie in the system's cookie store.
#include <gtest/gtest.h>
#include <windows.h>
// The system headers below build on the definitions of windows.h.
#include <wininet.h>

#include <cstring>
#include <string>

#include "sorn/sorn.h"
#include "support/host_store.h"
#include "support/loaded_library.h"

namespace sorn::test {
namespace {

const std::string kBase = "Software\\Corvane\\Apps\\AppData";
constexpr const char* kSite = "http://prefs.corvane.test/";

using HostRecords = HostStore;

TEST_F(HostRecords, SettingsAndNoticesRoundTripByValue) {
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    APP_SETTINGS settings{};
    settings.mask = APP_SETTINGS_INST_BY | APP_SETTINGS_APP_VERSION;
    std::strcpy(settings.instBy, "installer");
    std::strcpy(settings.appVersion, "6.1");
    std::strcpy(settings.coBrand, "not stored");
    lib.get<decltype(SetAppSettings)>("SetAppSettings")(&settings);
    const APP_SETTINGS back = lib.get<decltype(GetAppSettings)>("GetAppSettings")();
    EXPECT_STREQ(back.instBy, "installer");
    EXPECT_STREQ(back.appVersion, "6.1");
    EXPECT_STREQ(back.coBrand, "");

    TOAST_SETTINGS toast{};
    toast.mask = TOAST_SETTINGS_INET_CONN | TOAST_SETTINGS_DATA_COLL;
    std::strcpy(toast.inetConnChkBox, "1");
    std::strcpy(toast.dataCollChkBox, "0");
    lib.get<decltype(SetToastSettings)>("SetToastSettings")(&toast);
    const TOAST_SETTINGS notices = lib.get<decltype(GetToastSettings)>("GetToastSettings")();
    EXPECT_EQ(notices.mask, 0x03u);
    EXPECT_STREQ(notices.inetConnChkBox, "1");
    EXPECT_STREQ(notices.dataCollChkBox, "0");
}

TEST_F(HostRecords, SavedLocationsAreCountedFromTheStore) {
    writeStore("[" + kBase + "\\locations]\r\nlocid_1=a\r\nlocid_2=b\r\nlocid_3=c\r\n");
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(lib.get<decltype(GetUserLocationCount)>("GetUserLocationCount")(), 3);
}

TEST_F(HostRecords, MissingUnitsComeFromTheSystemCookieStore) {
    ASSERT_TRUE(::InternetSetCookieA(kSite, "UserPreferences", "a|b|c|d|e|f|1|||"));
    writeStore("");
    ScopedEnvironment site("SORN_COOKIE_SITE_URL", kSite);
    LoadedLibrary lib;
    ASSERT_TRUE(lib.loaded());
    SORNERROR error{};
    const GET_DISPLAY_PREFS prefs =
        lib.get<decltype(GetDisplayPreferences)>("GetDisplayPreferences")(&error);
    EXPECT_STREQ(prefs.current.temp, "C");
    EXPECT_EQ(storeValue(kBase, "temp"), "C");
}

}  // namespace
}  // namespace sorn::test
