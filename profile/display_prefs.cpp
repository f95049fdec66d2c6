/*
 * Keeps five unit codes and a notification flag in the application data, driven by one table of
 * quantities that serves defaults, repair, reading and writing. A read starts from the defaults,
 * lays the stored codes over them, and turns to the site's cookie only when a code is missing. It
 * then writes the completed set back through setDisplayPrefs, which can itself start with a read,
 * so the two routines call each other and the checkForChange argument keeps that from looping.
 */
#include "profile/display_prefs.h"

#include <string>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/text.h"
#include "net/error_record.h"
#include "profile/preferences_cookie.h"
#include "sorn/app_data.h"
#include "store/ini.h"

namespace sorn {
namespace {

constexpr std::string_view kSetSignature =
    "::setDisplayPrefs( LPSET_DISPLAY_PREFS pdp, LPERROR er, bool checkForChange /* = true */) - ";
constexpr std::string_view kGetSignature =
    "::getDisplayPrefs( PGET_DISPLAY_PREFS pdp, LPERROR er) - ";
constexpr std::string_view kValidateSignature =
    "::validateDisplayPrefs( PDISPLAY_PREFS_SETTINGS pdps) - ";

constexpr const char* kNotificationsKey = "notifications";
// The preferences live in the application-data base section itself.
constexpr const char* kSubKey = "";

// Row positions matter: kStoreOrder holds indexes into this table, and defaultDisplayPrefs fills
// choices[k] from row k. A code has meaning only within its row, as "M" is Miles per Hour for
// windspeed but Millimeters for pressure.
constexpr std::array<UnitQuantity, 5> kQuantities{{
    {"temp", &DISPLAY_PREFS_SETTINGS::temp, {{{"F", "Fahrenheit"}, {"C", "Celsius"}}}},
    {"pressure",
     &DISPLAY_PREFS_SETTINGS::pressure,
     {{{"I", "Inches of Mercury"}, {"M", "Millimeters"}}}},
    {"windspeed",
     &DISPLAY_PREFS_SETTINGS::windspeed,
     {{{"M", "Miles per Hour"}, {"K", "Kilometers per Hour"}}}},
    {"distance", &DISPLAY_PREFS_SETTINGS::distance, {{{"M", "Miles"}, {"K", "Kilometers"}}}},
    {"precipitation",
     &DISPLAY_PREFS_SETTINGS::precipitation,
     {{{"I", "Inches"}, {"M", "Millimeters"}}}},
}};

// The order in which the codes are read, repaired and written: distance, precipitation,
// pressure, temp, windspeed.
constexpr std::array<size_t, 5> kStoreOrder{3, 4, 1, 0, 2};

// Taken from temp but valid for each quantity, since UnitQuantity::field can only point to a
// char[11] member.
constexpr size_t kCodeWidth = sizeof(DISPLAY_PREFS_SETTINGS::temp);

}  // namespace

std::string_view UnitQuantity::codeIn(const DISPLAY_PREFS_SETTINGS& prefs) const {
    return fieldText(prefs.*field, kCodeWidth);
}

void UnitQuantity::setIn(DISPLAY_PREFS_SETTINGS& prefs, std::string_view code) const {
    copyToField(prefs.*field, kCodeWidth, code);
}

std::span<const UnitQuantity> unitQuantities() {
    return kQuantities;
}

const UnitQuantity* findUnitQuantity(std::string_view key) {
    for (const UnitQuantity& quantity : kQuantities) {
        if (key == quantity.key) return &quantity;
    }
    return nullptr;
}

GET_DISPLAY_PREFS defaultDisplayPrefs() noexcept {
    GET_DISPLAY_PREFS result{};
    for (size_t k = 0; k < kQuantities.size(); ++k) {
        const UnitQuantity& quantity = kQuantities[k];
        quantity.setIn(result.current, quantity.defaultCode());
        UNIT_CHOICES& list = result.choices[k];
        list.count = static_cast<int32_t>(quantity.units.size());
        for (size_t i = 0; i < quantity.units.size(); ++i) {
            copyToField(list.options[i].name, sizeof list.options[i].name, quantity.units[i].name);
            copyToField(list.options[i].code, sizeof list.options[i].code, quantity.units[i].code);
        }
    }
    return result;
}

void validateDisplayPrefs(PDISPLAY_PREFS_SETTINGS pdps) {
    const ExportFrame frame(trace_class::kDisplayPrefs, kValidateSignature);
    frame.enter();
    for (const size_t k : kStoreOrder) {
        const UnitQuantity& quantity = kQuantities[k];
        // The comparison is exact, so a temp of "f" becomes "F" and a pressure of "X" becomes "I".
        if (!quantity.accepts(quantity.codeIn(*pdps)))
            quantity.setIn(*pdps, quantity.defaultCode());
    }
    frame.exit();
}

void setDisplayPrefs(LPSET_DISPLAY_PREFS pdp, LPERROR er, bool checkForChange) {
    const ExportFrame frame(trace_class::kDisplayPrefs, kSetSignature);
    frame.enter();
    {
        const CIni::RecordWrite oneWrite;  // the codes and the flag as one store write
        validateDisplayPrefs(pdp);
        if (checkForChange) {
            if (er != nullptr) net::clearErrorRecord(*er);
            GET_DISPLAY_PREFS scratch;
            // The result is dropped; the call matters only for what it may write to the store, and
            // the codes of pdp are written over that below.
            getDisplayPrefs(&scratch, er);
        }
        for (const size_t k : kStoreOrder) {
            const UnitQuantity& quantity = kQuantities[k];
            const std::string code(quantity.codeIn(*pdp));
            SetAppDataString(kSubKey, quantity.key, code.c_str());
        }
        SetAppDataInt(kSubKey, kNotificationsKey, pdp->notifications);
    }
    frame.exit();
}

void getDisplayPrefs(PGET_DISPLAY_PREFS pdp, LPERROR) {
    const ExportFrame frame(trace_class::kDisplayPrefs, kGetSignature);
    frame.enter();
    *pdp = defaultDisplayPrefs();

    DISPLAY_PREFS_SETTINGS stored{};
    bool anyMissing = false;
    for (const size_t k : kStoreOrder) {
        const UnitQuantity& quantity = kQuantities[k];
        char buf[kCodeWidth];
        GetAppDataString(kSubKey, quantity.key, buf, static_cast<int32_t>(sizeof buf), "");
        quantity.setIn(stored, bufferText(buf, static_cast<int>(sizeof buf)));
        // Only an empty code counts as missing. An unknown one, such as "X", does not bring in the
        // cookie and is repaired further down.
        anyMissing = anyMissing || quantity.codeIn(stored).empty();
    }
    GetAppDataInt(kSubKey, kNotificationsKey, &stored.notifications, 0);

    // The cookie reader gets the whole record, so a single missing code lets the cookie replace
    // stored codes of the four quantities it covers. Windspeed is not among them.
    if (anyMissing) getDisplayPrefsFromUserPreferencesCookie(&stored);
    for (const UnitQuantity& quantity : kQuantities) {
        const std::string_view code = quantity.codeIn(stored);
        // Skipping empty codes leaves the default already in current: with pressure missing from
        // both store and cookie, it stays "I".
        if (!code.empty()) quantity.setIn(pdp->current, code);
    }
    pdp->current.notifications = stored.notifications;
    validateDisplayPrefs(&pdp->current);

    if (anyMissing) {
        SET_DISPLAY_PREFS completed = pdp->current;
        SORNERROR scratchError{};
        // Passing false is essential: with true, setDisplayPrefs would read again before writing,
        // find the same code still missing and come back here without end.
        setDisplayPrefs(&completed, &scratchError, false);
    }
    frame.exit();
}

}  // namespace sorn
