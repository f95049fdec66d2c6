// The notice settings: the two check-box values, one section each, stored as given.
#include <string>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "sorn/profile.h"
#include "store/store_ini.h"
#include "store/whole_record.h"

namespace sorn {
namespace {

constexpr std::string_view kGetSignature = "::GetToastSettings( ) - ";
constexpr std::string_view kSetSignature = "::SetToastSettings( LPTOAST_SETTINGS toast) - ";
// Both settings use this same key; only the section tells them apart.
constexpr const char* kKey = "chk_box";

TOAST_SETTINGS readToasts() {
    const StoreIni ini;
    // Held until the return, so that both values come from the same view of the store.
    const auto view = ini.HoldView();
    TOAST_SETTINGS toast{};
    const std::string inetConn = sections::withSuffix(sections::kInetConnToast);
    copyToField(toast.inetConnChkBox, sizeof toast.inetConnChkBox,
                ini.ReadString(inetConn.c_str(), kKey, ""));
    // Set even when the stored text is empty: the bit says that the field was read, not that a
    // value was found.
    toast.mask |= TOAST_SETTINGS_INET_CONN;
    const std::string dataColl = sections::withSuffix(sections::kDataCollToast);
    copyToField(toast.dataCollChkBox, sizeof toast.dataCollChkBox,
                ini.ReadString(dataColl.c_str(), kKey, ""));
    toast.mask |= TOAST_SETTINGS_DATA_COLL;
    return toast;
}

// The mask chooses what is written, so a setting whose bit is clear keeps its stored value. With
// only the TOAST_SETTINGS_INET_CONN bit set, the record holds one entry and the other section is
// not touched.
void writeToasts(const TOAST_SETTINGS& toast, const ExportFrame& frame) {
    WholeRecord record;
    if (toast.mask & TOAST_SETTINGS_INET_CONN) {
        record.add(sections::withSuffix(sections::kInetConnToast), kKey,
                   std::string(fieldText(toast.inetConnChkBox, sizeof toast.inetConnChkBox)));
    }
    if (toast.mask & TOAST_SETTINGS_DATA_COLL) {
        record.add(sections::withSuffix(sections::kDataCollToast), kKey,
                   std::string(fieldText(toast.dataCollChkBox, sizeof toast.dataCollChkBox)));
    }
    // The check covers the record as a whole, so if it is not accepted neither value is stored.
    if (record.accepted(frame)) record.store();  // both values as one store write
}

}  // namespace
}  // namespace sorn

SORN_API(TOAST_SETTINGS) GetToastSettings(void) {
    // This zeroed record has mask 0, which a caller can tell from a completed read, where both
    // bits are set.
    return sorn::guarded(TOAST_SETTINGS{}, [] {
        const sorn::ExportFrame frame(sorn::trace_class::kIniDllInterface, sorn::kGetSignature);
        frame.enter();
        const TOAST_SETTINGS toast = sorn::readToasts();
        frame.exit();
        return toast;
    });
}

SORN_API(void) SetToastSettings(LPTOAST_SETTINGS toast) {
    sorn::guarded([&] {
        const sorn::ExportFrame frame(sorn::trace_class::kIniDllInterface, sorn::kSetSignature);
        frame.enter();
        // A null pointer writes nothing, yet the frame is still entered and exited.
        if (toast != nullptr) sorn::writeToasts(*toast, frame);
        frame.exit();
    });
}
