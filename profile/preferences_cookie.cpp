#include "profile/preferences_cookie.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/export_frame.h"
#include "platform/cookie_jar.h"
#include "profile/cookie_decoder.h"
#include "profile/display_prefs.h"

namespace sorn {
namespace {

constexpr std::string_view kSignature =
    "::getDisplayPrefsFromUserPreferencesCookie( PDISPLAY_PREFS_SETTINGS pdps) - ";

// The system's cookie buffer: a text with its terminating zero must fit.
constexpr size_t kCookieBufferSize = 10240;
constexpr std::string_view kMarker = "UserPreferences=";
constexpr char kFieldSeparator = '|';

// The fields of the cookie value that carry units, and the quantity each one sets.
struct UnitField {
    int number;
    const char* key;
};
constexpr std::array<UnitField, 4> kUnitFields{{
    {7, "temp"},
    {8, "distance"},
    {9, "pressure"},
    {10, "precipitation"},
}};
constexpr int kLastUnitField = 10;

// The site's cookie text as the system's buffer would hold it; nothing when the store
// cannot be asked or the text does not fit the buffer.
std::optional<std::string> siteCookieText() {
    std::optional<std::string> text =
        platform::cookieJar().cookiesFor(theApp().m_settings.cookieSiteUrl);
    if (!text || text->size() >= kCookieBufferSize) return std::nullopt;
    const size_t end = text->find('\0');
    if (end != std::string::npos) text->resize(end);
    return text;
}

// The site's value of one unit field: "-1" and "0" name the first unit, "1" the second.
void applyUnitField(int number, std::string_view value, DISPLAY_PREFS_SETTINGS& prefs) {
    for (const UnitField& field : kUnitFields) {
        if (field.number != number) continue;
        const UnitQuantity& quantity = *findUnitQuantity(field.key);
        if (value == "-1" || value == "0") quantity.setIn(prefs, quantity.units[0].code);
        if (value == "1") quantity.setIn(prefs, quantity.units[1].code);
    }
}

// Walks the fields of the cookie value `value` (which runs to the end of the text) from
// separator to separator. The last field, with no separator after it, runs to the end of
// the text too, so a unit field followed by another cookie matches no unit.
void applyUnitFields(std::string_view value, DISPLAY_PREFS_SETTINGS& prefs) {
    if (value.find(kFieldSeparator) == std::string_view::npos) return;
    size_t start = 0;
    for (int number = 1; number <= kLastUnitField; ++number) {
        const size_t end = value.find(kFieldSeparator, start);
        const std::string_view field =
            value.substr(start, end == std::string_view::npos ? value.npos : end - start);
        applyUnitField(number, field, prefs);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

void getDisplayPrefsFromUserPreferencesCookie(PDISPLAY_PREFS_SETTINGS pdps) {
    const ExportFrame frame(trace_class::kDisplayPrefs, kSignature);
    frame.enter();
    if (const std::optional<std::string> text = siteCookieText()) {
        const std::string decoded = decodeCookieString(decodeCookieString(*text));
        const size_t marker = decoded.find(kMarker);
        if (marker != std::string::npos) {
            applyUnitFields(std::string_view(decoded).substr(marker + kMarker.size()), *pdps);
        }
    }
    frame.exit();
}

}  // namespace sorn
