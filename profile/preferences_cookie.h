#pragma once
// The reader of the weather site's "UserPreferences" cookie, which remembers the units a
// visitor chose on the site.
#include "sorn/display_prefs.h"

namespace sorn {

// Overwrites `temp`, `distance`, `pressure` and `precipitation` of `pdps` with the units
// the site's cookie names; a field the cookie does not name validly, or a cookie that
// cannot be read, leaves the record as it was. Reports nothing.
void getDisplayPrefsFromUserPreferencesCookie(PDISPLAY_PREFS_SETTINGS pdps);

}  // namespace sorn
