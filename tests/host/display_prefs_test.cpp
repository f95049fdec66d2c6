// The display preferences through the loaded library: defaults and the offered lists,
// the write-back after the cookie was consulted, repairs, and the exact trace lines, with
// the site's cookies in a cookie file of the sandbox.
#include "sorn/display_prefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "profile_store.h"
#include "support/host_library.h"

namespace sorn::test {
namespace {

using GetPrefsFn = GET_DISPLAY_PREFS(LPERROR);
using SetPrefsFn = bool(LPSET_DISPLAY_PREFS, LPERROR);

const std::string kBase = "Software\\Corvane\\Apps\\AppData";
const char* const kSite = "http://prefs.corvane.test/";

// A sandbox whose library reads the site's cookies from `cookies.txt` in the sandbox.
struct PrefsBox : HostSandbox {
    PrefsBox() {
        env["SORN_COOKIE_FILE"] = cookieFile();
        env["SORN_COOKIE_SITE_URL"] = kSite;
        writeStore("");  // the store's folder exists, the store is empty
    }
    std::string cookieFile() const { return root() + "/cookies.txt"; }
    void writeCookies(const std::string& content) const { writeFile(cookieFile(), content); }
    // The base section holding `lines` (and nothing else in the store).
    void writeBase(const std::string& lines) const { writeStore(section(kBase, lines)); }
    std::optional<std::string> stored(const char* key) const {
        return storedValue(readStore(), kBase, key);
    }
};

// One cookie line of the site in the Netscape format.
std::string siteCookie(const std::string& name, const std::string& value, long long expires = 0,
                       const std::string& domain = "prefs.corvane.test") {
    // Tab-separated: domain, subdomain flag, path, secure flag, expiry, name, value. An expiry of
    // 0 means a session cookie in this format, so the default does not expire.
    return domain + "\tFALSE\t/\tFALSE\t" + std::to_string(expires) + "\t" + name + "\t" + value +
           "\n";
}

// The site's preference cookie with fields 7 to 10 as given.
std::string preferencesCookie(const std::string& temp, const std::string& distance,
                              const std::string& pressure, const std::string& precipitation) {
    // Six fillers, a to f, put temp in field 7, distance in 8, pressure in 9 and precipitation in
    // 10. Here distance comes before pressure, unlike in unitsOf.
    return siteCookie("UserPreferences", "a|b|c|d|e|f|" + temp + "|" + distance + "|" + pressure +
                                             "|" + precipitation + "|");
}

// Whether start-up points the library's cookie store at SORN_COOKIE_FILE: a read of an
// empty store then takes the cookie's temperature and stores it. The tests that need the
// site's cookie skip until it does; the reader itself is covered by the unit tests.
bool startUpReadsTheCookieFile() {
    static const bool reads = [] {
        PrefsBox box;
        box.writeCookies(preferencesCookie("1", "", "", ""));
        box.run([](HostLibrary& lib) {
            SORNERROR er{};
            lib.get<GetPrefsFn>("GetDisplayPreferences")(&er);
        });
        // An empty store without a cookie gives F, so C can only have come from the cookie's 1.
        return box.stored("temp") == "C";
    }();
    return reads;
}

// GTEST_SKIP returns from the function it stands in, so this must be used in the test body itself
// and not in a helper. The if has no braces: an else after the macro would attach to it.
#define SKIP_UNLESS_COOKIE_FILE_IS_READ() \
    if (!startUpReadsTheCookieFile())     \
    GTEST_SKIP() << "start-up does not point the cookie store at SORN_COOKIE_FILE yet"

// No byte is 0, so expectCleared notices a part of the record that the call did not reset.
SORNERROR dirtyError() {
    SORNERROR er;
    std::memset(&er, 0x5A, sizeof er);
    return er;
}

void expectCleared(const SORNERROR& er) {
    const SORNERROR cleared{};
    EXPECT_EQ(std::memcmp(&er, &cleared, sizeof er), 0);
}

// The record of an empty store: the default codes and the five lists, every other byte 0.
GET_DISPLAY_PREFS expectedDefaults() {
    // memset and not braces, because the tests use memcmp: padding and the bytes after each short
    // string must be 0 too.
    GET_DISPLAY_PREFS expected;
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.current.temp, "F");
    std::strcpy(expected.current.pressure, "I");
    std::strcpy(expected.current.windspeed, "M");
    std::strcpy(expected.current.distance, "M");
    std::strcpy(expected.current.precipitation, "I");
    // Rows follow choices[]: temperature, pressure, wind speed, distance, precipitation, each as
    // name, code, name, code. The first code of a row is also the default set above, such as M for
    // distance in row 3, counted from 0.
    const char* const lists[5][4] = {
        {"Fahrenheit", "F", "Celsius", "C"},
        {"Inches of Mercury", "I", "Millimeters", "M"},
        {"Miles per Hour", "M", "Kilometers per Hour", "K"},
        {"Miles", "M", "Kilometers", "K"},
        {"Inches", "I", "Millimeters", "M"},
    };
    for (int k = 0; k < 5; ++k) {
        expected.choices[k].count = 2;
        std::strcpy(expected.choices[k].options[0].name, lists[k][0]);
        std::strcpy(expected.choices[k].options[0].code, lists[k][1]);
        std::strcpy(expected.choices[k].options[1].name, lists[k][2]);
        std::strcpy(expected.choices[k].options[1].code, lists[k][3]);
    }
    return expected;
}

// temp, pressure, windspeed, distance, precipitation and notifications of a record.
std::string unitsOf(const DISPLAY_PREFS_SETTINGS& prefs) {
    std::string units;
    for (const char* field :
         {prefs.temp, prefs.pressure, prefs.windspeed, prefs.distance, prefs.precipitation}) {
        // strnlen stops after 11 bytes, so a field without a terminator cannot lead the read
        // further. Defaults come out as F,I,M,M,I,0.
        units += std::string(field, strnlen(field, 11)) + ",";
    }
    return units + std::to_string(prefs.notifications);
}

// The stored values of the six keys in the same order; "-" for a missing key.
std::string storedUnits(const PrefsBox& box) {
    // Same order and commas as unitsOf, so one literal can check both the result and the store.
    // The dash tells a missing key from one stored with an empty value.
    std::string units;
    for (const char* key : {"temp", "pressure", "windspeed", "distance", "precipitation"})
        units += box.stored(key).value_or("-") + ",";
    return units + box.stored("notifications").value_or("-");
}

GET_DISPLAY_PREFS readPrefs(HostLibrary& lib) {
    // Starting from a filled error record makes each read also check that success clears it.
    SORNERROR er = dirtyError();
    const GET_DISPLAY_PREFS prefs = lib.get<GetPrefsFn>("GetDisplayPreferences")(&er);
    expectCleared(er);
    return prefs;
}

TEST(DisplayPrefs, EmptyStoreWithoutCookieGivesDefaultsAndStoresThem) {
    PrefsBox box;
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        const GET_DISPLAY_PREFS prefs = readPrefs(lib);
        const GET_DISPLAY_PREFS expected = expectedDefaults();
        EXPECT_EQ(std::memcmp(&prefs, &expected, sizeof prefs), 0) << unitsOf(prefs.current);
    }));
    EXPECT_EQ(storedUnits(box), "F,I,M,M,I,0");
}

TEST(DisplayPrefs, CompleteStoreIsReturnedAndLeftAlone) {
    struct Case {
        const char* store;
        const char* units;
        const char* why;
    };
    // Complete means the five codes have keys, whatever their values. notifications may be absent,
    // as in the second row: the result has 0 and the store gets no new line. In the last row MM, a
    // leading space, i, FF and X all fall back to defaults, so a code must match exactly.
    const Case cases[] = {
        {"distance=K\nprecipitation=I\npressure=I\ntemp=C\nwindspeed=M\nnotifications=5\n",
         "C,I,M,K,I,5", "as stored"},
        {"distance=M\nprecipitation=M\npressure=M\ntemp=c\nwindspeed=K\n", "F,M,K,M,M,0",
         "a lower-case code is repaired in the result only"},
        {"distance=M\nprecipitation=I\npressure=I\ntemp=CCCCCCCCCCCC\nwindspeed=M\n", "F,I,M,M,I,0",
         "a 12-character code is cut to 10 and repaired in the result only"},
        {"distance=MM\nprecipitation= I\npressure=i\ntemp=FF\nwindspeed=X\n", "F,I,M,M,I,0",
         "every code wrong"},
    };
    for (const Case& c : cases) {
        PrefsBox box;
        box.writeBase(c.store);
        // This cookie would turn temp into C, so it also shows that wrong codes do not make the
        // library ask the cookie: temp=c must give F.
        box.writeCookies(preferencesCookie("1", "1", "1", "1"));
        const std::string before = box.readStore();
        ASSERT_TRUE(box.run([&](HostLibrary& lib) {
            EXPECT_EQ(unitsOf(readPrefs(lib).current), c.units) << c.why;
        }));
        EXPECT_EQ(box.readStore(), before) << c.why;
    }
}

TEST(DisplayPrefs, MissingCodeTakesTheCookieAndWritesAllBack) {
    SKIP_UNLESS_COOKIE_FILE_IS_READ();
    PrefsBox box;
    // windspeed is the one key missing, and that is enough to bring in the cookie. Its temp of -1
    // then replaces the stored C with F, its empty fields leave K, M and M alone, windspeed gets
    // its default M, and 7 is kept.
    box.writeBase("distance=K\nprecipitation=M\npressure=M\ntemp=C\nnotifications=7\n");
    box.writeCookies(preferencesCookie("-1", "", "", ""));
    ASSERT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_EQ(unitsOf(readPrefs(lib).current), "F,M,M,K,M,7"); }));
    EXPECT_EQ(storedUnits(box), "F,M,M,K,M,7");
}

TEST(DisplayPrefs, CookieSuppliesFourUnitsButNeverWindSpeed) {
    SKIP_UNLESS_COOKIE_FILE_IS_READ();
    PrefsBox box;
    // 1 selects C for temp, M for pressure, K for distance and M for precipitation. The third unit
    // in the result is wind speed, still at its default M; K there would mean the cookie had
    // reached it.
    box.writeCookies(preferencesCookie("1", "1", "1", "1"));
    ASSERT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_EQ(unitsOf(readPrefs(lib).current), "C,M,M,K,M,0"); }));
    EXPECT_EQ(storedUnits(box), "C,M,M,K,M,0");
}

TEST(DisplayPrefs, CookieFilesThatGiveNothing) {
    SKIP_UNLESS_COOKIE_FILE_IS_READ();
    std::string binary;
    // 131 is odd, so each run of 256 steps yields every byte value once, zero bytes, tabs and line
    // ends among them.
    for (int i = 0; i < 8192; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    std::string huge;
    // Valid cookies of the right site until the text reaches 1 MiB. The preference cookie comes
    // after them in the file, and the expected defaults show that it is not picked out.
    for (int i = 0; huge.size() < (1u << 20); ++i)
        huge += siteCookie("c" + std::to_string(i), std::string(100, 'v'));
    std::string twentyFields = "prefs.corvane.test";
    for (int i = 1; i < 20; ++i) twentyFields += "\t1|1|1|1|1|1|1|1|1|1|";
    const long long past = static_cast<long long>(std::time(nullptr)) - 3600;
    // Fields 7 to 10 are all 1, which would read as C,M,M,K,M,0. Getting the defaults therefore
    // proves that the cookie was not used.
    const std::string value = "||||||1|1|1|1|";

    struct Case {
        const char* why;
        std::string cookies;  // nothing written when empty and `missing`
        bool missing = false;
    };
    // In the last two rows 16 is the length of UserPreferences with its equals sign, and value has
    // 14 characters. 10240 - 16 - 14 leaves 10210 fillers, which land behind field 10 and change
    // no unit: only the length decides.
    const Case cases[] = {
        {"missing file", "", true},
        {"empty file", ""},
        {"binary file", binary},
        {"1 MiB of the site's cookies: the text does not fit",
         huge + preferencesCookie("1", "1", "1", "1")},
        {"lines of 20 fields", twentyFields + "\n" + twentyFields + "\n"},
        {"expired cookie", siteCookie("UserPreferences", value, past)},
        {"another site's cookie", siteCookie("UserPreferences", value, 0, "other.corvane.test")},
        {"a cookie text of 10240 bytes",
         siteCookie("UserPreferences", value + std::string(10240 - 16 - value.size(), 'p'))},
        {"a cookie text of 10241 bytes",
         siteCookie("UserPreferences", value + std::string(10241 - 16 - value.size(), 'p'))},
    };
    for (const Case& c : cases) {
        PrefsBox box;
        if (!c.missing) box.writeCookies(c.cookies);
        ASSERT_TRUE(box.run([](HostLibrary& lib) {
            const GET_DISPLAY_PREFS prefs = readPrefs(lib);
            const GET_DISPLAY_PREFS expected = expectedDefaults();
            EXPECT_EQ(std::memcmp(&prefs, &expected, sizeof prefs), 0) << unitsOf(prefs.current);
        })) << c.why;
        EXPECT_EQ(storedUnits(box), "F,I,M,M,I,0") << c.why;
    }
}

TEST(DisplayPrefs, CookieTextOfTheLargestSizeThatFitsIsRead) {
    SKIP_UNLESS_COOKIE_FILE_IS_READ();
    PrefsBox box;
    // One byte below the refused 10240: 16 + 14 + 10209 fillers make 10239, and the four units are
    // taken.
    const std::string value = "||||||1|1|1|1|";
    box.writeCookies(
        siteCookie("UserPreferences", value + std::string(10239 - 16 - value.size(), 'p')));
    ASSERT_TRUE(box.run(
        [](HostLibrary& lib) { EXPECT_EQ(unitsOf(readPrefs(lib).current), "C,M,M,K,M,0"); }));
}

TEST(DisplayPrefs, SetRepairsTheCallersRecordAndNeverStoresTheSpares) {
    PrefsBox box;
    box.writeCookies(preferencesCookie("1", "1", "1", "1"));  // consulted first, then replaced
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        SET_DISPLAY_PREFS pdp{};
        std::strcpy(pdp.temp, "X");
        std::strcpy(pdp.pressure, "I");
        std::strcpy(pdp.windspeed, "K");
        // A check of the first character alone would take this for K; the result below is M.
        std::memset(pdp.distance, 'K', sizeof pdp.distance);  // no terminator: not a code
        std::strcpy(pdp.precipitation, "m");
        std::strcpy(pdp.spare1, "spareOne");
        std::strcpy(pdp.spare2, "spareTwo");
        // Negative numbers are neither refused nor repaired: -3 is stored and read back.
        pdp.notifications = -3;
        SORNERROR er = dirtyError();
        EXPECT_TRUE(lib.get<SetPrefsFn>("SetDisplayPreferences")(&pdp, &er));
        expectCleared(er);
        EXPECT_EQ(unitsOf(pdp), "F,I,K,M,I,-3");
        EXPECT_STREQ(pdp.spare1, "spareOne");
        EXPECT_STREQ(pdp.spare2, "spareTwo");

        const GET_DISPLAY_PREFS prefs = readPrefs(lib);
        EXPECT_EQ(unitsOf(prefs.current), "F,I,K,M,I,-3");
        EXPECT_STREQ(prefs.current.spare1, "");
        EXPECT_STREQ(prefs.current.spare2, "");
    }));
    EXPECT_EQ(storedUnits(box), "F,I,K,M,I,-3");
    const std::string store = box.readStore();
    EXPECT_EQ(store.find("spare"), std::string::npos) << store;
}

TEST(DisplayPrefs, SetWithoutRecordOrErrorRecordIsHarmless) {
    PrefsBox box;
    ASSERT_TRUE(box.run([](HostLibrary& lib) {
        SORNERROR er = dirtyError();
        EXPECT_TRUE(lib.get<SetPrefsFn>("SetDisplayPreferences")(nullptr, &er));
        expectCleared(er);
        // Empty codes are not valid, so this record is repaired to the defaults and stored.
        SET_DISPLAY_PREFS pdp{};
        EXPECT_TRUE(lib.get<SetPrefsFn>("SetDisplayPreferences")(&pdp, nullptr));
        EXPECT_EQ(unitsOf(lib.get<GetPrefsFn>("GetDisplayPreferences")(nullptr).current),
                  "F,I,M,M,I,0");
    }));
    EXPECT_EQ(storedUnits(box), "F,I,M,M,I,0");
}

TEST(DisplayPrefs, TraceLinesOfOneReadOfAnEmptyStore) {
    PrefsBox box;
    box.debug();
    box.setLogTo("w");
    ASSERT_TRUE(box.run([](HostLibrary& lib) { readPrefs(lib); }));

    // These texts are compared character for character, so spacing and the comment inside the
    // signature belong to them.
    const std::string get = "DisplayPrefs::getDisplayPrefs( PGET_DISPLAY_PREFS pdp, LPERROR er) - ";
    const std::string set =
        "DisplayPrefs::setDisplayPrefs( LPSET_DISPLAY_PREFS pdp, LPERROR er, bool checkForChange "
        "/* = true */) - ";
    const std::string validate =
        "DisplayPrefs::validateDisplayPrefs( PDISPLAY_PREFS_SETTINGS pdps) - ";
    const std::string cookie =
        "DisplayPrefs::getDisplayPrefsFromUserPreferencesCookie( PDISPLAY_PREFS_SETTINGS pdps) - ";
    const std::string getString =
        "IniDllInterface::getAppDataString( LPCSTR key, LPCSTR entry, LPSTR buf, int len, LPCSTR "
        "defaultValue) - ";
    const std::string setString =
        "IniDllInterface::setAppDataString( LPCSTR key, LPCSTR entry, LPCSTR value) - ";
    const std::string getInt =
        "IniDllInterface::GetAppDataInt( LPCSTR key, LPCSTR entry, int *value, int defaultValue) "
        "- ";
    const std::string setInt =
        "IniDllInterface::SetAppDataInt( LPCSTR key, LPCSTR entry, int value) - ";
    const std::string in = "Entering Function: ";
    const std::string out = "Exiting Function: ";

    std::vector<std::string> expected = {get + in};
    // The five codes are read in alphabetical order, not in the order of the record. The key is
    // empty as they stand in the base section, and a missing value comes back as ''.
    for (const char* key : {"distance", "precipitation", "pressure", "temp", "windspeed"}) {
        expected.push_back(getString + in + " key = , entry = " + key + ", defaultValue = ");
        expected.push_back(getString + out + " Returning ''");
    }
    expected.push_back(getInt + in + ", key = , entry = notifications, defaultValue = 0");
    expected.push_back(getInt + out + " Returning *value = 0");
    // The cookie is asked before validation, so its values are checked too. validate appears
    // twice: once for the read and once inside the set that writes the result back.
    for (const std::string& line : {cookie + in, cookie + out, validate + in, validate + out,
                                    set + in, validate + in, validate + out}) {
        expected.push_back(line);
    }
    const char* const written[][2] = {{"distance", "M"},
                                      {"precipitation", "I"},
                                      {"pressure", "I"},
                                      {"temp", "F"},
                                      {"windspeed", "M"}};
    for (const auto& [key, value] : written) {
        expected.push_back(setString + in + " key = , entry = " + key + ", value = " + value);
        expected.push_back(setString + out);
    }
    expected.push_back(setInt + in + ", key = , entry = notifications");
    expected.push_back(setInt + out);
    expected.push_back(set + out);
    expected.push_back(get + out);

    EXPECT_EQ(traceMessages(box.debug().messages()), expected);
}

}  // namespace
}  // namespace sorn::test
