// The application data exports: one store operation each on the section the caller's
// sub-key names, framed by the trace lines of the store family.
#include <string>
#include <string_view>

#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/sections.h"
#include "core/text.h"
#include "sorn/app_data.h"
#include "store/store_ini.h"

namespace {

using sorn::ExportFrame;
using sorn::shown;
namespace trace_class = sorn::trace_class;

// Reads, writes and deletes entries in one store section per call, with the section name built
// from the caller's key. Each body runs inside sorn::guarded and opens its own short-lived
// StoreIni, so no state passes from one call to the next. The traced operations share one path:
// enter line, section name, store call, exit line. Results return through the caller's buffer or
// pointer, or as a byte count for key names, while writes and the deletion return nothing.
constexpr std::string_view kGetAppDataString =
    "::getAppDataString( LPCSTR key, LPCSTR entry, LPSTR buf, int len, LPCSTR defaultValue) - ";
constexpr std::string_view kSetAppDataString =
    "::setAppDataString( LPCSTR key, LPCSTR entry, LPCSTR value) - ";
constexpr std::string_view kGetAppDataInt =
    "::GetAppDataInt( LPCSTR key, LPCSTR entry, int *value, int defaultValue) - ";
constexpr std::string_view kSetAppDataInt =
    "::SetAppDataInt( LPCSTR key, LPCSTR entry, int value) - ";
constexpr std::string_view kGetAppDataKeyNames =
    "::getAppDataInt( LPCSTR key, LPCSTR keyNames, DWORD buffSize) - ";

}  // namespace

SORN_API(void)
GetAppDataString(const char* key, const char* entry, char* buf, int32_t len,
                 const char* defaultValue) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kGetAppDataString);
        frame.enter(" key = ", shown(key), ", entry = ", shown(entry),
                    ", defaultValue = ", shown(defaultValue));
        const sorn::StoreIni ini;
        const std::string section = sorn::sections::appData(key);
        // ReadString gives the value whole at any length, so fitting it to len is left to
        // copyFixed. A null defaultValue reads as the empty text.
        sorn::copyFixed(buf, len, ini.ReadString(section.c_str(), entry, defaultValue));
        // The returned text is measured only for a trace line: a long value costs no pass more.
        if (sorn::logger().enabled()) frame.exit(" Returning '", sorn::bufferText(buf, len), "'");
    });
}

SORN_API(void) SetAppDataString(const char* key, const char* entry, const char* value) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kSetAppDataString);
        frame.enter(" key = ", shown(key), ", entry = ", shown(entry), ", value = ", shown(value));
        const sorn::StoreIni ini;
        const std::string section = sorn::sections::appData(key);
        // A null value is stored as the empty text, so this call cannot remove an entry; a null
        // entry writes nothing.
        ini.WriteString(section.c_str(), entry, value);
        frame.exit();
    });
}

SORN_API(void)
GetAppDataInt(const char* key, const char* entry, int32_t* value, int32_t defaultValue) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kGetAppDataInt);
        frame.enter(", key = ", shown(key), ", entry = ", shown(entry),
                    ", defaultValue = ", defaultValue);
        const sorn::StoreIni ini;
        const std::string section = sorn::sections::appData(key);
        // The default stands in only for a missing or empty value. Other text is parsed as
        // unsigned decimal and reinterpreted: "4294967295" gives -1, and "abc" gives 0, not
        // defaultValue.
        const int32_t result = ini.ReadInt(section.c_str(), entry, defaultValue);
        // With a null pointer the read still runs and its result shows only in the trace line.
        if (value) *value = result;
        frame.exit(" Returning *value = ", result);
    });
}

SORN_API(void) SetAppDataInt(const char* key, const char* entry, int32_t value) {
    sorn::guarded([&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kSetAppDataInt);
        frame.enter(", key = ", shown(key), ", entry = ", shown(entry));
        const sorn::StoreIni ini;
        const std::string section = sorn::sections::appData(key);
        // The number is kept as decimal text that ReadInt turns back into the same value: -5 is
        // stored as "-5" and read by negating 5 modulo 2^32.
        ini.WriteInt(section.c_str(), entry, value);
        frame.exit();
    });
}

SORN_API(int32_t) GetAppDataKeyNames(const char* key, char* keyNames, uint32_t buffSize) {
    return sorn::guarded(int32_t{0}, [&] {
        const ExportFrame frame(trace_class::kIniDllInterface, kGetAppDataKeyNames);
        frame.enter(", key = ", shown(key));
        const sorn::StoreIni ini;
        const std::string section = sorn::sections::appData(key);
        // The count includes each name's zero byte but not the final one. Names "ab" and "c" give
        // 3 + 2 = 5, with or without a buffer, so the whole list needs a buffSize of 6.
        const auto count =
            static_cast<int32_t>(ini.ReadKeyNames(section.c_str(), keyNames, buffSize));
        frame.exit();
        return count;
    });
}

SORN_API(void) DeleteIniAppDataSection(const char* key) {
    sorn::guarded([&] {
        const sorn::StoreIni ini;
        // The name comes from appDataForDelete, not the appData used above. The temporary string
        // lives until the full expression ends, so its pointer stays valid during the call.
        ini.DeleteSection(sorn::sections::appDataForDelete(key).c_str());
    });
}
