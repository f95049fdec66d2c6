// The preference cookie reader: the marker, the walk over fields 7 to 10 and their value
// table, the cookie buffer's limit, and cookie files that are missing, broken or huge.
#include "profile/preferences_cookie.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/app.h"
#include "core/text.h"
#include "platform/fake/fake_cookie_jar.h"
#include "platform/fake/faults.h"
#include "support/temp_dir.h"

namespace sorn::test {
namespace {

using platform::CookieJar;
using platform::ScopedSeam;

// Reads display units out of cookie text and checks which of four record fields change. Most tests
// pin the text in a fake jar; the file tests write a cookie file and point the real store at it.
// Both go through unitsRead, which fills the record with marks first, so a field left alone can be
// told from one that was set. The site address, the real store's location and the staged failures
// are shared by the whole process, so the fixture puts them back after each test.
constexpr const char* kSite = "http://www.corvane.com/";
// What unitsRead returns when the reader has written none of the four units.
constexpr const char* kUntouched = "x,x,x,x";

class PreferencesCookie : public ::testing::Test {
protected:
    PreferencesCookie() : seam_(jar) {
        platform::fake::faults().clear();
        savedSite_ = theApp().m_settings.cookieSiteUrl;
        theApp().m_settings.cookieSiteUrl = kSite;
    }
    // The real store's location is reset even for tests that never set it, so no later test reads
    // a file from a deleted folder.
    ~PreferencesCookie() override {
        theApp().m_settings.cookieSiteUrl = savedSite_;
        CookieJar::real().setLocation({});
        platform::fake::faults().clear();
    }

    // The record after a read: temp, distance, pressure and precipitation, starting from
    // "x" in each; the fields the cookie never sets must keep what they held.
    std::string unitsRead() {
        // Zeroed first, so the single mark put into each text field is already terminated.
        DISPLAY_PREFS_SETTINGS prefs{};
        for (char* field : {prefs.temp, prefs.distance, prefs.pressure, prefs.precipitation})
            field[0] = 'x';
        prefs.windspeed[0] = 'w';
        prefs.spare1[0] = 's';
        prefs.notifications = 77;
        getDisplayPrefsFromUserPreferencesCookie(&prefs);
        // These marks catch a write that strays outside the four unit fields, which the returned
        // text would not show.
        EXPECT_EQ(fieldText(prefs.windspeed, 11), "w");
        EXPECT_EQ(fieldText(prefs.spare1, 11), "s");
        EXPECT_EQ(prefs.notifications, 77);
        std::string units;
        for (const char* field :
             {prefs.temp, prefs.distance, prefs.pressure, prefs.precipitation}) {
            if (!units.empty()) units += ',';
            units += fieldText(field, 11);
        }
        return units;
    }

    std::string unitsReadFrom(const std::string& cookieText) {
        jar.pinned = cookieText;
        return unitsRead();
    }

    // Must stay declared before seam_: members are built in order and destroyed in reverse, so the
    // jar outlives the seam that refers to it.
    platform::fake::FakeCookieJar jar;

private:
    ScopedSeam<CookieJar> seam_;
    std::string savedSite_;
};

struct Case {
    const char* cookieText;
    const char* units;  // temp, distance, pressure, precipitation afterwards
    const char* why;
};

// Six separators after the marker lead to field 7, and fields 7 to 10 set temp, distance, pressure
// and precipitation. In "||||||1|1; n=v|1|" they are "1", "1; n=v", "1" and empty, which gives
// "C,x,M,x": a value that is not recognised leaves its field alone. The text is decoded twice
// before it is split, so "%257C" separates fields and "%2B1" ends as a space and a 1.
const Case kCases[] = {
    {"UserPreferences=a|b|c|d|e|f|1|1|1|1|", "C,K,M,M", "1 names the second unit"},
    {"UserPreferences=a|b|c|d|e|f|-1|-1|-1|-1|", "F,M,I,I", "-1 names the first unit"},
    {"UserPreferences=a|b|c|d|e|f|0|0|0|0|", "F,M,I,I", "0 names the first unit"},
    {"UserPreferences=||||||1|0|1|0|", "C,M,M,I", "empty leading fields count"},
    {"UserPreferences=a%7Cb%7Cc%7Cd%7Ce%7Cf%7C1%7C1%7C1%7C1%7C", "C,K,M,M",
     "escaped separators split fields"},
    {"UserPreferences=%257C%257C%257C%257C%257C%257C1%257C1%257C1%257C1%257C", "C,K,M,M",
     "doubly escaped separators split fields"},
    {"sid=1|2|3; UserPreferences=||||||1|1|1|1|", "C,K,M,M",
     "fields count from the marker, not from the cookie text"},
    {"UserPreferences=||||||1|1|1|1|; UserPreferences=||||||0|0|0|0|", "C,K,M,M",
     "the first marker counts"},
    {"UserPreferences=||||||1|1|1|1|0|0|0|0|", "C,K,M,M", "nothing after field 10 is used"},
    {"UserPreferences=a|b|c|d|e|f; other=y|1|1|1|1|", "C,K,M,M",
     "the value runs on past the end of its cookie"},
    {"UserPreferences=||||||1|1; n=v|1|", "C,x,M,x",
     "a field that takes in the next cookie is no value"},
    {"UserPreferences=||||||1|1|1|1", "C,K,M,M", "the last field runs to the end of the text"},
    {"UserPreferences=||||||1|1|1|1; sid=abc", "C,K,M,x",
     "the last field runs on into the next cookie and matches nothing"},
    {"UserPreferences=a|b|c|d|e|f|1; Z=z", "x,x,x,x", "a unit field that takes in the next cookie"},
    {"UserPreferences=||||||1|1|1", "C,K,M,x", "field 9 last, field 10 missing"},
    {"UserPreferences=||||||2|01| 1||", "x,x,x,x", "values compared whole"},
    {"UserPreferences=||||||C|+1|%2B1|1x|", "x,x,x,x",
     "letters, and plus signs that decode to spaces"},
    {"UserPreferences=1|1|1|1|1|1|", "x,x,x,x", "six fields"},
    {"UserPreferences=1", "x,x,x,x", "no separator"},
    {"UserPreferences=", "x,x,x,x", "an empty value"},
    {"Other=||||||1|1|1|1|", "x,x,x,x", "no marker"},
    {"userpreferences=||||||1|1|1|1|", "x,x,x,x", "the marker is case-sensitive"},
    {"UserPreferences%3D||||||1|1|1|1|", "C,K,M,M", "the marker may itself be escaped"},
    {"", "x,x,x,x", "a site without cookies"},
};

TEST_F(PreferencesCookie, FieldWalkAndValueTable) {
    for (const Case& c : kCases) {
        EXPECT_EQ(unitsReadFrom(c.cookieText), c.units) << c.why << ": " << c.cookieText;
    }
}

TEST_F(PreferencesCookie, TextEndsAtAZeroByteAsInTheSystemBuffer) {
    // The explicit length keeps the text after the embedded zero. Without it the string would end
    // at "a=", and the test would pass with no marker there to be ignored.
    EXPECT_EQ(unitsReadFrom(std::string("a=\0; UserPreferences=||||||1|1|1|1|", 36)), kUntouched);
}

TEST_F(PreferencesCookie, FailedCookieStoreChangesNothing) {
    // This text would set all four units, so an unchanged record shows that the failure stopped
    // the read.
    jar.pinned = "UserPreferences=||||||1|1|1|1|";
    platform::fake::faults().fail("InternetGetCookie", platform::SysError{12});
    EXPECT_EQ(unitsRead(), kUntouched);
}

// A cookie text of exactly `length` bytes whose value sets all four units.
std::string cookieTextOf(size_t length) {
    const std::string tail = "; UserPreferences=||||||1|1|1|1|";
    // length must be at least 36, the 4 of "pad=" and the 32 of the tail; below that the unsigned
    // subtraction wraps round. For 10,239 the padding is 10,203 characters.
    return "pad=" + std::string(length - 4 - tail.size(), 'p') + tail;
}

TEST_F(PreferencesCookie, TextMustFitTheBufferWithItsTerminator) {
    EXPECT_EQ(cookieTextOf(10239).size(), 10239u);
    // The longest text that fits: 10,239 bytes and a terminator fill 10,240. One byte more and the
    // text is not cut short but dropped whole, so no unit changes.
    EXPECT_EQ(unitsReadFrom(cookieTextOf(10239)), "C,K,M,M");
    EXPECT_EQ(unitsReadFrom(cookieTextOf(10240)), kUntouched);
    EXPECT_EQ(unitsReadFrom(cookieTextOf(10241)), kUntouched);
}

// Cookie files read by the real cookie store.
class PreferencesCookieFile : public PreferencesCookie {
protected:
    std::string unitsReadFromFile(const std::string& content) {
        writeFile(path, content);
        CookieJar::real().setLocation(path);
        return unitsRead();
    }

    // One line of the Netscape cookie file format: domain, subdomain flag, path, secure flag,
    // expiry, name and value, parted by tabs. An expiry of 0 marks a session cookie, which does
    // not count as expired.
    static std::string line(const std::string& domain, const std::string& name,
                            const std::string& value, long long expires = 0) {
        return domain + "\tFALSE\t/\tFALSE\t" + std::to_string(expires) + "\t" + name + "\t" +
               value + "\n";
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it.
    std::string path = dir.file("cookies.txt");
    const std::string prefs = line("www.corvane.com", "UserPreferences", "||||||1|1|1|1|");
};

TEST_F(PreferencesCookieFile, MissingEmptyOrBinaryFilesChangeNothing) {
    CookieJar::real().setLocation(dir.file("missing.txt"));
    EXPECT_EQ(unitsRead(), kUntouched);
    EXPECT_EQ(unitsReadFromFile(""), kUntouched);
    std::string binary;
    // The multiplier is odd, so the low byte runs through all 256 values, zero, tab and line feed
    // among them, and does so 16 times in 4,096 bytes.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    EXPECT_EQ(unitsReadFromFile(binary), kUntouched);
    // The line feed ends the last binary line, so the cookie starts on a line of its own and is
    // still found after the noise.
    EXPECT_EQ(unitsReadFromFile(binary + "\n" + prefs), "C,K,M,M");
}

TEST_F(PreferencesCookieFile, OnlyCookiesTheSiteWouldReceiveCount) {
    EXPECT_EQ(unitsReadFromFile(prefs), "C,K,M,M");
    // An hour back, well clear of any small difference between this clock reading and the store's.
    const long long past = static_cast<long long>(std::time(nullptr)) - 3600;
    EXPECT_EQ(unitsReadFromFile(line("www.corvane.com", "UserPreferences", "||||||1|1|1|1|", past)),
              kUntouched);
    EXPECT_EQ(unitsReadFromFile(line("www.elsewhere.test", "UserPreferences", "||||||1|1|1|1|")),
              kUntouched);
    // The domain and 19 more make twenty fields, where a cookie line has seven. The line is passed
    // over although its domain matches, and the good line after it still counts.
    std::string twenty = "www.corvane.com";
    for (int i = 1; i < 20; ++i) twenty += "\t1|1|1|1|1|1|1|1|1|1|";
    EXPECT_EQ(unitsReadFromFile(twenty + "\n"), kUntouched);
    EXPECT_EQ(unitsReadFromFile(twenty + "\n" + prefs), "C,K,M,M");
}

TEST_F(PreferencesCookieFile, HugeFiles) {
    std::string others;
    for (int i = 0; others.size() < (1u << 20); ++i)
        others += line("other" + std::to_string(i) + ".test", "c", std::string(100, 'v'));
    EXPECT_EQ(unitsReadFromFile(others + prefs), "C,K,M,M");  // only the site's cookies count

    std::string many;
    // The index gives each cookie its own name, so none replaces another and their joined text
    // grows far beyond the 10,240-byte buffer.
    for (int i = 0; many.size() < (1u << 20); ++i)
        many += line("www.corvane.com", "c" + std::to_string(i), std::string(100, 'v'));
    EXPECT_EQ(unitsReadFromFile(many + prefs), kUntouched);  // the site's text is too long
}

}  // namespace
}  // namespace sorn::test
