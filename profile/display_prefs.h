#pragma once
// The display-preference routines: repair a set of unit choices, store it, read it back
// (completed from the site's preference cookie when the store lacks a code), and the
// units offered for each quantity.
#include <array>
#include <span>
#include <string_view>

#include "sorn/display_prefs.h"

namespace sorn {

// One unit: its code and the name the host shows for it.
struct UnitName {
    std::string_view code;
    std::string_view name;
};

// A quantity the host shows in one of two units: its store key, where its code lives
// in a record, and its units, the first being the default.
struct UnitQuantity {
    const char* key;
    char (DISPLAY_PREFS_SETTINGS::*field)[11];
    std::array<UnitName, 2> units;

    std::string_view defaultCode() const { return units[0].code; }
    bool accepts(std::string_view code) const {
        return code == units[0].code || code == units[1].code;
    }
    // The code in `prefs`: up to the field's first zero, never past the field.
    std::string_view codeIn(const DISPLAY_PREFS_SETTINGS& prefs) const;
    // Puts `code` (at most 10 characters) into `prefs`, the rest of the field zero.
    void setIn(DISPLAY_PREFS_SETTINGS& prefs, std::string_view code) const;
};

// The five quantities in the order of the record's unit fields, which is also the
// order of the offered lists: temp, pressure, windspeed, distance, precipitation.
std::span<const UnitQuantity> unitQuantities();

// The quantity stored under `key`, or null.
const UnitQuantity* findUnitQuantity(std::string_view key);

// A result record with the default codes and the offered lists, everything else zero.
GET_DISPLAY_PREFS defaultDisplayPrefs() noexcept;

// Replaces every empty or unknown unit code (exact, case-sensitive) by its default;
// the spares and `notifications` are left alone.
void validateDisplayPrefs(PDISPLAY_PREFS_SETTINGS pdps);

// Repairs `pdp` in place and stores its five codes and `notifications`. With
// `checkForChange`, clears `er` and first reads the preferences once, as a read would
// (which may complete the store from the cookie).
void setDisplayPrefs(LPSET_DISPLAY_PREFS pdp, LPERROR er, bool checkForChange = true);

// Fills `pdp` with the stored choices, repaired, and the offered lists; when a code is
// missing from the store, consults the cookie and stores the completed set. `er` is
// not used.
void getDisplayPrefs(PGET_DISPLAY_PREFS pdp, LPERROR er);

}  // namespace sorn
