// The display-preference exports: thin wrappers of the routines, with no trace lines of
// their own.
#include "core/export_guard.h"
#include "net/error_record.h"
#include "profile/display_prefs.h"
#include "sorn/display_prefs.h"

SORN_API(bool) SetDisplayPreferences(LPSET_DISPLAY_PREFS pdp, LPERROR er) {
    return sorn::guarded(true, [&] {
        if (pdp == nullptr) {
            if (er != nullptr) sorn::net::clearErrorRecord(*er);
            return true;
        }
        sorn::setDisplayPrefs(pdp, er, true);
        return true;
    });
}

SORN_API(GET_DISPLAY_PREFS) GetDisplayPreferences(LPERROR er) {
    return sorn::guarded(sorn::defaultDisplayPrefs(), [&] {
        if (er != nullptr) sorn::net::clearErrorRecord(*er);
        GET_DISPLAY_PREFS result;
        sorn::getDisplayPrefs(&result, er);
        return result;
    });
}
