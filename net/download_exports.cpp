// The download exports: the traced frame around the download routine, with the size and
// the CRC-32 checksum for the extended form.
#include <cstdio>

#include "core/app.h"
#include "core/copy_rules.h"
#include "core/export_frame.h"
#include "core/export_guard.h"
#include "core/random.h"
#include "core/text.h"
#include "net/cache_buster.h"
#include "net/crc32_dynamic.h"
#include "net/error_record.h"
#include "net/internet_services.h"
#include "sorn/net.h"

namespace sorn::net {
namespace {

constexpr std::string_view kDownloadLiteral =
    "DownloadFileFromUrl( LPCSTR srcURL, LPCSTR destFileNamePath, LPSORNERROR er) - ";
// Trace text kept by hand, with Windows type names (`DWORD *filesize` for the uint32_t pointer); a
// change to the export's parameters has to be repeated here.
constexpr std::string_view kDownloadExLiteral =
    "DownloadFileFromUrlEx( LPCSTR srcURL, LPCSTR destFileNamePath, DWORD *filesize, char "
    "*checksum, int checksumBufLen, LPSORNERROR er) - ";

// "0x" and the CRC-32 of the file in upper-case hexadecimal; 0x0 when it cannot be read.
std::string checksumText(const std::string& path) {
    CCrc32Dynamic crc;
    // The table must exist before CrcOfFile runs, which otherwise gives kFailed and a checksum of
    // 0.
    crc.BuildTable();
    uint32_t value = 0;
    // The status is not needed for the text: without a table, or when the file cannot be opened,
    // `value` is 0 and prints as 0x0.
    crc.CrcOfFile(path.c_str(), value);
    crc.FreeTable();
    // Room for "0x", eight digits and the terminator. Leading zeros are not printed: 0x00ABCDEF
    // becomes "0xABCDEF".
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// What an export needs after the transfer; `size` stays 0 when the caller of download() passed no
// size pointer.
struct Download {
    bool result = false;
    uint32_t size = 0;
};

// Steps shared by both exports: reseed, trace the entry, clear, cache-bust, download.
Download download(const ExportFrame& frame, const char* srcURL, const char* destFileNamePath,
                  const int32_t* checksumBufLen, uint32_t* size, SORNERROR& er) {
    random::seedFromClock();
    // A modifiable copy, because the cache buster is appended to it after the trace lines, which
    // therefore show the URL without it.
    std::string url(shown(srcURL));
    const std::string destination(shown(destFileNamePath));
    if (logger().enabled()) {
        frame.enter(". Parameters:");
        logger().write("   srcURL           = " + url);
        logger().write("   destFileNamePath = " + destination);
        // Null marks the plain export, which has no such parameter; a length of 0 is still traced.
        if (checksumBufLen)
            logger().write("   checksumBufLen = " + std::to_string(*checksumBufLen));
    }
    // The routine reports into its own record, and the caller's is filled from it only on failure,
    // so after a success `er` stays cleared.
    SORNERROR own;
    clearErrorRecord(er);
    clearErrorRecord(own);
    appendCacheBuster(url);
    Download outcome;
    // A null `size` also spares the routine from measuring the finished file.
    outcome.result = InternetServices::downloadFileFromURL(url, destination, size, &own);
    if (size) outcome.size = *size;
    if (!outcome.result) storeError(er, own.errorCode, own.extErrorCode, own.errorMessage);
    return outcome;
}

const char* returning(bool result) {
    return result ? "TRUE" : "FALSE";
}

}  // namespace
}  // namespace sorn::net

using sorn::ExportFrame;
using sorn::logger;

SORN_API(bool)
DownloadFileFromUrl(const char* srcURL, const char* destFileNamePath, LPSORNERROR caller) {
    return sorn::guarded(false, [&] {
        SORNERROR scratch;
        SORNERROR& er = sorn::net::callerRecord(caller, scratch);
        const ExportFrame frame({}, sorn::net::kDownloadLiteral);
        const bool result =
            sorn::net::download(frame, srcURL, destFileNamePath, nullptr, nullptr, er).result;
        if (logger().enabled())
            frame.exit(", Returning ", sorn::net::returning(result),
                       "\r\ner = ", sorn::net::errorRecordText(er));
        return result;
    });
}

SORN_API(bool)
DownloadFileFromUrlEx(const char* srcURL, const char* destFileNamePath, uint32_t* filesize,
                      char* checksum, int32_t checksumBufLen, LPSORNERROR caller) {
    return sorn::guarded(false, [&] {
        SORNERROR scratch;
        SORNERROR& er = sorn::net::callerRecord(caller, scratch);
        const ExportFrame frame({}, sorn::net::kDownloadExLiteral);
        // A local size lets the transfer be measured and traced even when the caller passed no
        // `filesize`.
        uint32_t size = 0;
        const sorn::net::Download outcome =
            sorn::net::download(frame, srcURL, destFileNamePath, &checksumBufLen, &size, er);
        // The checksum is read back from the finished file, so a failed download leaves the
        // caller's buffer untouched.
        if (outcome.result)
            sorn::copyFixed(checksum, checksumBufLen,
                            sorn::net::checksumText(std::string(sorn::shown(destFileNamePath))));
        // Written on failure too, when the routine has set the size to 0.
        if (filesize) *filesize = outcome.size;
        if (logger().enabled())
            frame.exit(", Returning ", sorn::net::returning(outcome.result),
                       ", downloadedSize = ", outcome.size,
                       "\r\ner = ", sorn::net::errorRecordText(er));
        return outcome.result;
    });
}
