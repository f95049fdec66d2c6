// The count of saved locations: slots 1 to 5 whose location id is not empty.
#include <string>

#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "sorn/profile.h"
#include "store/store_ini.h"

namespace sorn {
namespace {

constexpr std::string_view kCountSignature = "::GetUserLocationCount( ) - ";
constexpr int kCountedSlots = 5;

int32_t countLocations() {
    const StoreIni ini;
    const std::string locations = sections::withSuffix(sections::kLocations);
    int32_t count = 0;
    for (int slot = 1; slot <= kCountedSlots; ++slot) {
        const std::string key = "locid_" + std::to_string(slot);
        if (!ini.ReadString(locations.c_str(), key.c_str(), "").empty()) ++count;
    }
    return count;
}

}  // namespace
}  // namespace sorn

// Writes only the exiting line of the frame.
SORN_API(int32_t) GetUserLocationCount(void) {
    return sorn::guarded(int32_t{0}, [] {
        const sorn::ExportFrame frame(sorn::trace_class::kIniDllInterface, sorn::kCountSignature);
        const int32_t count = sorn::countLocations();
        frame.exit();
        return count;
    });
}
